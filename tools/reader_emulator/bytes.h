#pragma once
// Byte strings and their hexadecimal spelling, as the rule file and the trace write them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

using Bytes = std::vector<std::uint8_t>;

// Upper-case pairs separated by single spaces: "12 00 05".
std::string ToHex(const Bytes& bytes);

// Reads hexadecimal digit pairs; spaces and tabs between pairs are allowed, not inside one.
// False (with a reason in *error) for an odd digit or any other character.
bool ParseHex(std::string_view text, Bytes* out, std::string* error);

// XOR of all bytes: the check byte of every reader frame.
std::uint8_t XorOf(const std::uint8_t* begin, const std::uint8_t* end);
inline std::uint8_t XorOf(const Bytes& bytes) {
  return XorOf(bytes.data(), bytes.data() + bytes.size());
}

}  // namespace emu
