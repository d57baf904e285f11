#pragma once
// Reading the operator's numbers from edits and the texts the reader libraries leave in
// the operations' fixed output buffers.
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace readerdemo {

// The number in an edit's text, read as the C library's decimal conversion reads it:
// leading white space skipped, an optional sign, then the digits up to the first other
// character; 0 when there are none ("", "abc" give 0, "15s" gives 15, "-5" gives -5).
// The value is not validated. Where the C conversion would be undefined, beyond the int
// range, the value is clamped to INT_MIN or INT_MAX.
inline int DecimalFieldValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulated as a negative number, whose range includes INT_MIN.
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 - (text[i] - '0');
    if (value < INT_MIN) return negative ? INT_MIN : INT_MAX;
  }
  if (!negative) return value < -static_cast<long long>(INT_MAX) ? INT_MAX : static_cast<int>(-value);
  return static_cast<int>(value);
}

// The text a library wrote into an output buffer of N bytes, up to its terminating zero;
// a buffer left without one is read to its end and no further.
template <size_t N>
std::string BufferText(const char (&buffer)[N]) {
  return std::string(buffer, strnlen(buffer, N));
}

}  // namespace readerdemo
