#pragma once
// printf-style composition of the system's texts. The format is written in UTF-8 in the
// source and converted to GBK; the arguments are GBK already (library outputs, control
// texts) or numbers. The result is as long as it needs to be: nothing is cut or overrun.
//
// A fixed-size character buffer passed as an argument is read up to its first zero and
// never past its end, so a library that leaves a buffer unterminated cannot make a result
// text read beyond it.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/field_text.h"
#include "platform/gbk.h"

namespace readerdemo {
namespace format_detail {

template <std::size_t N>
std::string Bounded(const char (&buffer)[N]) {
  return BufferText(buffer);
}
template <typename T>
const T& Bounded(const T& value) {
  return value;
}

inline const char* Printable(const std::string& text) { return text.c_str(); }
template <typename T>
const T& Printable(const T& value) {
  return value;
}

template <typename... Args>
std::string Format(const std::string& format, const Args&... args) {
  int n = std::snprintf(nullptr, 0, format.c_str(), args...);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, format.c_str(), args...);
  return out;
}

template <typename T>
constexpr bool kIsCharPointer = std::is_pointer_v<T> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>;

}  // namespace format_detail

// Texts are passed as fixed buffers (read within their width) or as std::string; a bare
// `char*` would be read up to a zero that may not be there and is refused at compile time.
template <typename... Args>
std::string FormatGbk(std::string_view utf8Format, const Args&... args) {
  static_assert(!(format_detail::kIsCharPointer<std::remove_cvref_t<Args>> || ...),
                "pass texts as fixed buffers or std::string, not as char pointers");
  // The bounded copies live until the whole call has returned.
  return format_detail::Format(platform::ToGbk(utf8Format),
                               format_detail::Printable(format_detail::Bounded(args))...);
}

}  // namespace readerdemo
