#include "platform/gbk.h"

#include <iconv.h>

#include <cerrno>

namespace platform {
namespace {

using Unit = size_t (*)(const unsigned char* p, size_t left);

// Length of the bad unit at p in GBK: a pair when the lead byte could start one and the
// next byte could end it, else the single byte.
size_t GbkUnit(const unsigned char* p, size_t left) {
  const bool lead = p[0] >= 0x81 && p[0] <= 0xFE;
  const bool trail = left > 1 && p[1] >= 0x40 && p[1] <= 0xFE && p[1] != 0x7F;
  return lead && trail ? 2 : 1;
}

// Length of the bad unit at p in UTF-8: the whole sequence its lead byte announces, as
// far as its continuation bytes go.
size_t Utf8Unit(const unsigned char* p, size_t left) {
  size_t want = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC0 ? 2 : 1;
  size_t n = 1;
  while (n < want && n < left && (p[n] & 0xC0) == 0x80) ++n;
  return n;
}

// Converts with one iconv descriptor; a unit the source encoding rejects becomes
// `replacement`, so a conversion always completes.
std::string Convert(const char* to, const char* from, std::string_view in, std::string_view replacement,
                    Unit unit) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  out.reserve(in.size() * 2 + 4);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buffer[256];
  while (srcLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (truncated sequence at the end): replace and step over it.
    out.append(replacement);
    const size_t step = unit(reinterpret_cast<const unsigned char*>(src), srcLeft);
    src += step;
    srcLeft -= step;
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string ToGbk(std::string_view utf8) { return Convert("GBK", "UTF-8", utf8, "?", Utf8Unit); }

std::string FromGbk(std::string_view gbk) { return Convert("UTF-8", "GBK", gbk, "\xEF\xBF\xBD", GbkUnit); }

}  // namespace platform
