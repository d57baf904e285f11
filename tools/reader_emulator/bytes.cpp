/*
 * Converts between byte strings and their spaced hexadecimal spelling and computes the XOR check
 * byte; ParseHex reads back any text that ToHex writes.
 */
#include "tools/reader_emulator/bytes.h"

#include "platform/ascii.h"

namespace emu {

std::string ToHex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

bool ParseHex(std::string_view text, Bytes* out, std::string* error) {
  Bytes bytes;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    // A digit at the very end pairs with a space, so a lone trailing digit, as in "12 3", is
    // reported as unpaired rather than read past the end.
    const char next = i + 1 < text.size() ? text[i + 1] : ' ';
    const int high = platform::HexDigitValue(c);
    const int low = platform::HexDigitValue(next);
    if (high < 0 || low < 0) {
      const char wrong = high < 0 ? c : next;
      *error = wrong == ' ' || wrong == '\t'
                   ? "hexadecimal digits must come in pairs"
                   : "'" + std::string(1, wrong) + "' is not a hexadecimal digit";
      return false;
    }
    // High digit first: "B0" gives 11 << 4 | 0 = 0xB0.
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    i += 2;
  }
  *out = std::move(bytes);
  return true;
}

// An empty range yields 0.
std::uint8_t XorOf(const std::uint8_t* begin, const std::uint8_t* end) {
  std::uint8_t x = 0;
  for (const std::uint8_t* p = begin; p != end; ++p) x ^= *p;
  return x;
}

}  // namespace emu
