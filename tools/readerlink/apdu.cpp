/*
 * Turns hex text into APDUs and script steps, and byte spans back into hex text. ParseScript cuts
 * the text into lines and hands each one to ParseScriptLine. That function drops a '#' comment and
 * blanks, recognises exit and reset, and passes anything else to ParseApdu, which adds length
 * checks on top of ParseHex. Every parser reports failure the same way: an empty result and a
 * message in the caller's string, to which ParseScript prefixes the line number.
 */
#include "tools/readerlink/apdu.h"

#include <cstdio>

#include "platform/ascii.h"

namespace readerlink {
namespace {

// Strips only spaces, tabs and CR, so lines of a CRLF script split on '\n' lose their CR; an
// all-blank text gives an empty view.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<Bytes> ParseHex(std::string_view text, std::string* error) {
  Bytes bytes;
  // The first digit of a pair waits here until its partner arrives; -1 means no digit is pending.
  int high = -1;
  std::size_t digits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Blanks are skipped even between the two digits of a pair, so "0 1" still reads as the byte
    // 01.
    if (c == ' ' || c == '\t') continue;
    const int value = platform::HexDigitValue(c);
    if (value < 0) {
      char message[80];
      if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F) {
        // The column counts from 1 and includes skipped blanks, so it points into the text exactly
        // as the user typed it.
        std::snprintf(message, sizeof message, "'%c' at column %zu is not a hex digit", c, i + 1);
      } else {
        std::snprintf(message, sizeof message, "byte 0x%02X at column %zu is not a hex digit",
                      static_cast<unsigned char>(c), i + 1);
      }
      *error = message;
      return std::nullopt;
    }
    ++digits;
    if (high < 0) {
      high = value;
    } else {
      // For "B0", the pending 11 shifted left by four, OR 0, gives 0xB0.
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  if (high >= 0) {
    *error = "odd number of hex digits (" + std::to_string(digits) + ")";
    return std::nullopt;
  }
  return bytes;
}

std::optional<Bytes> ParseApdu(std::string_view text, std::string* error, bool raw) {
  std::optional<Bytes> parsed = ParseHex(text, error);
  if (!parsed) return std::nullopt;
  Bytes& bytes = *parsed;
  // The size limit runs before the raw shortcut, so even raw commands stop at kMaxRawCommand.
  const std::size_t longest = raw ? kMaxRawCommand : kMaxCommand;
  if (bytes.size() > longest) {
    *error = std::to_string(bytes.size()) + " bytes; a command has at most " + std::to_string(longest);
    return std::nullopt;
  }
  if (raw) return bytes;
  if (bytes.empty()) {
    *error = "empty APDU";
    return std::nullopt;
  }
  // Below 6 bytes, byte 4 (if any) is taken as Le, so "00 B0 00 00 04" passes unchecked. At 6
  // bytes or more, "00 A4 04 00 02 3F 00" gives Lc 2 with 2 bytes following, which is accepted;
  // one more byte (Le) gives 3 = Lc + 1, which is also accepted.
  if (bytes.size() >= 6) {
    const std::size_t lc = bytes[4];
    const std::size_t follow = bytes.size() - 5;
    if (follow != lc && follow != lc + 1) {
      char message[120];
      std::snprintf(message, sizeof message,
                    "length byte Lc = %02X announces %zu data bytes, but %zu follow", bytes[4], lc,
                    follow);
      *error = message;
      return std::nullopt;
    }
  }
  return bytes;
}

std::string SpacedHex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  char pair[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", bytes[i]);
    out += pair;
  }
  return out;
}

std::string PlainHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

LineKind ParseScriptLine(std::string_view content, int line, ScriptStep* step, std::string* error,
                         bool raw) {
  if (const auto hash = content.find('#'); hash != std::string_view::npos) {
    content = content.substr(0, hash);
  }
  content = Trim(content);
  if (content.empty()) return LineKind::kBlank;
  *step = ScriptStep{ScriptStep::Kind::kApdu, {}, line, false};
  // Only a bare "exit" counts; "exit now" falls through to hex parsing and fails as a non-hex
  // digit.
  if (platform::EqualsIgnoringCase(content, "exit")) {
    step->kind = ScriptStep::Kind::kExit;
    return LineKind::kStep;
  }
  // With no blank in the content, find returns npos and the word is the whole content.
  const std::string_view word = content.substr(0, content.find_first_of(" \t"));
  if (platform::EqualsIgnoringCase(word, "reset")) {
    const std::string_view how = Trim(content.substr(word.size()));
    step->kind = ScriptStep::Kind::kReset;
    // `cold` is set before the argument is validated; on the error path `*step` is left
    // half-filled, and callers must rely on kError.
    step->cold = platform::EqualsIgnoringCase(how, "cold");
    if (how.empty() || step->cold || platform::EqualsIgnoringCase(how, "warm")) return LineKind::kStep;
    *error = "reset takes 'warm' or 'cold', not '" + std::string(how) + "'";
    return LineKind::kError;
  }
  std::optional<Bytes> apdu = ParseApdu(content, error, raw);
  if (!apdu) return LineKind::kError;
  step->apdu = std::move(*apdu);
  return LineKind::kStep;
}

std::optional<std::vector<ScriptStep>> ParseScript(std::string_view text, std::string* error,
                                                   bool raw) {
  std::vector<ScriptStep> steps;
  int line = 0;
  while (!text.empty()) {
    ++line;
    const auto end = text.find('\n');
    const std::string_view content = text.substr(0, end);
    // A last line without '\n' is still read, and a trailing '\n' adds no empty extra line, since
    // the loop ends once the text is used up.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ScriptStep step;
    std::string why;
    const LineKind kind = ParseScriptLine(content, line, &step, &why, raw);
    if (kind == LineKind::kError) {
      *error = "line " + std::to_string(line) + ": " + why;
      return std::nullopt;
    }
    if (kind == LineKind::kBlank) continue;
    steps.push_back(std::move(step));
    // Lines after exit are never parsed, so errors in them go unreported.
    if (steps.back().kind == ScriptStep::Kind::kExit) break;
  }
  return steps;
}

}  // namespace readerlink
