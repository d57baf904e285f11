#pragma once
// JSON string literals for readerlink's --json output.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace readerlink {

// `text` as a JSON string literal, quotes included. Bytes that are not printable ASCII are
// escaped as \u00XX, so any byte string yields valid JSON.
inline std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// `items` as a JSON array of strings.
inline std::string JsonArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ",";
    out += JsonString(items[i]);
  }
  return out + "]";
}

}  // namespace readerlink
