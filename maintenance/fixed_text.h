#pragma once
// Texts that a reader library left in a fixed-width buffer, read without ever looking past
// the buffer's width, even when the library left it unterminated.
#include <cstddef>
#include <cstring>
#include <string_view>

namespace readerdemo {

template <std::size_t N>
std::string_view FixedText(const char (&buffer)[N]) {
  return std::string_view(buffer, strnlen(buffer, N));
}

}  // namespace readerdemo
