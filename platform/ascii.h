#pragma once
// Case and digit handling for device names, paths, instance ids and hex texts. ASCII only,
// whatever the locale: these are bytes from callers, files and the system, compared as the
// system compares them, and a locale-aware toupper or isxdigit could treat them otherwise.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

inline std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

constexpr bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
  }
  return true;
}

constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithIgnoringCase(a, b);
}

// The value of a hex digit (either case), or -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decimal number whose digits start at `position` of `name` (no digit there gives 0),
// kept to its low byte: device numbers travel in one-byte fields, so "hid257" is number 1.
constexpr std::uint8_t DecimalByteAt(std::string_view name, std::size_t position) {
  unsigned number = 0;
  for (std::size_t i = position; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    number = (number * 10 + static_cast<unsigned>(name[i] - '0')) % 256;
  }
  return static_cast<std::uint8_t>(number);
}

}  // namespace platform
