#pragma once
// The OS handle that DeviceLink keeps in a DeviceHandle (`osHandle`, `socket`): on Linux a
// file descriptor, widened to the pointer width so that a simulated facility may hand out
// any token it likes. The invalid value is -1, as for a file descriptor.

#include <cstdint>

namespace platform {

using OsHandle = std::intptr_t;

inline constexpr OsHandle kInvalidOsHandle = -1;

}  // namespace platform
