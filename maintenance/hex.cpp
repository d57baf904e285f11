// Conversion of memory-card data and passwords between bytes and hexadecimal text.
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "app/reader_demo_dlg.h"
#include "platform/ascii.h"

namespace readerdemo {
namespace {

// Reads a number of at most two hex digits that begins at `start`, after any leading
// white space, never looking past the end of the text. Returns -1 when there is none.
int ReadHexPair(const char* start, const char* end) {
  const char* p = start;
  while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  int value = 0;
  int digits = 0;
  while (p < end && digits < 2) {
    const int digit = platform::HexDigitValue(*p);
    if (digit < 0) break;
    value = value * 16 + digit;
    ++digits;
    ++p;
  }
  return digits > 0 ? value : -1;
}

}  // namespace

void ReaderDemoDlg::BytesToHex(const unsigned char* data, char* out, int count) {
  // Appends to the text already in out; the caller sized out for 2 * count more digits.
  char* p = out + std::strlen(out);
  for (int i = 0; i < count; ++i, p += 2) std::snprintf(p, 3, "%02X", data[i]);
}

unsigned char* ReaderDemoDlg::HexToBytes(const char* text, int size) {
  const std::size_t total = size > 0 ? static_cast<std::size_t>(size) : 0;
  unsigned char* bytes = new unsigned char[total + 1]{};
  const char* begin = text != nullptr ? text : "";
  const char* end = begin + std::strlen(begin);
  // Byte k is the number at character 2k. Where none can be read (the text has ended or
  // holds no hex digit there) the byte repeats the one before it, and byte 0 stays 0.
  for (std::size_t k = 0; k < total / 2; ++k) {
    const std::size_t offset = 2 * k;
    const int value = offset < static_cast<std::size_t>(end - begin) ? ReadHexPair(begin + offset, end) : -1;
    if (value >= 0)
      bytes[k] = static_cast<unsigned char>(value);
    else if (k > 0)
      bytes[k] = bytes[k - 1];
  }
  return bytes;
}

}  // namespace readerdemo
