#include "platform/gbk.h"

#include <iconv.h>

#include <cerrno>

namespace platform {
namespace {

// Converts with one iconv descriptor; on a sequence the source encoding rejects, writes
// `replacement` and skips `skip` bytes, so a conversion always completes.
std::string Convert(const char* to, const char* from, std::string_view in, std::string_view replacement,
                    size_t skip) {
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
    size_t step = skip < srcLeft ? skip : srcLeft;
    // A lead byte followed by an ASCII byte is one bad byte, not a pair.
    if (step == 2 && static_cast<unsigned char>(src[1]) < 0x40) step = 1;
    src += step;
    srcLeft -= step;
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string ToGbk(std::string_view utf8) { return Convert("GBK", "UTF-8", utf8, "?", 1); }

std::string FromGbk(std::string_view gbk) { return Convert("UTF-8", "GBK", gbk, "\xEF\xBF\xBD", 2); }

}  // namespace platform
