#pragma once
// JSON string literals for readerlink's --json output.

#include <cstdio>
#include <string>
#include <string_view>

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

}  // namespace readerlink
