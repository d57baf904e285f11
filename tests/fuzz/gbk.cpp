// GBK and UTF-8 conversion, both ways, on any bytes.

#include <string>
#include <string_view>

#include "platform/gbk.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n;
    std::uint32_t cp;
    if (b < 0x80) { ++i; continue; }
    if (b >= 0xC2 && b <= 0xDF) { n = 1; cp = b & 0x1Fu; }
    else if (b >= 0xE0 && b <= 0xEF) { n = 2; cp = b & 0x0Fu; }
    else if (b >= 0xF0 && b <= 0xF4) { n = 3; cp = b & 0x07u; }
    else return false;
    if (i + n >= text.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3Fu);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Any bytes taken as GBK give well-formed UTF-8, which converts back to GBK and from it to
  // the same text again.
  const std::string utf8 = platform::FromGbk(bytes);
  FUZZ_CHECK(IsUtf8(utf8));
  const std::string gbk = platform::ToGbk(utf8);
  FUZZ_CHECK(platform::ToGbk(platform::FromGbk(gbk)) == gbk);
  // Any bytes taken as UTF-8 give GBK that reads back as well-formed UTF-8.
  const std::string fromUtf8 = platform::ToGbk(bytes);
  FUZZ_CHECK(IsUtf8(platform::FromGbk(fromUtf8)));
  // ASCII stays itself both ways.
  for (std::size_t i = 0; i < size && data[i] < 0x80; ++i) FUZZ_CHECK(utf8[i] == bytes[i]);
  return 0;
}
