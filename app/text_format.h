#pragma once
// printf-style composition of the system's texts. The format is written in UTF-8 in the
// source and converted to GBK; the arguments are GBK already (library outputs, control
// texts) or numbers. The result is as long as it needs to be: nothing is cut or overrun.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/gbk.h"

namespace readerdemo {

template <typename... Args>
std::string FormatGbk(std::string_view utf8Format, Args... args) {
  const std::string format = platform::ToGbk(utf8Format);
  int n = std::snprintf(nullptr, 0, format.c_str(), args...);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, format.c_str(), args...);
  return out;
}

}  // namespace readerdemo
