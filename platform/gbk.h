#pragma once
// Conversion between the system's texts (code page 936, GBK) and UTF-8, the encoding of
// the source files, the file system and the GUI toolkit.
#include <string>
#include <string_view>

namespace platform {

// UTF-8 to GBK. A character GBK cannot represent, or an invalid UTF-8 sequence, becomes '?'.
std::string ToGbk(std::string_view utf8);

// GBK to UTF-8. Bytes that are not valid GBK become U+FFFD; the conversion never fails.
std::string FromGbk(std::string_view gbk);

}  // namespace platform

// Short form used at the point of use of a text literal: G("打开设备") is its GBK bytes.
inline std::string G(std::string_view utf8) { return platform::ToGbk(utf8); }
