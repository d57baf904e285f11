#pragma once
// What DeviceOpen tries for a name, in words, for readerlink's messages: the same order of
// name rules as the library, so a failed open says what was attempted.

#include <cstdint>
#include <string>

namespace readerlink {

std::string DescribeOpen(const std::string& name, std::uint32_t param, std::uint32_t option);

}  // namespace readerlink
