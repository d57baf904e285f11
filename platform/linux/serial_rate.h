#pragma once
// Line rates beyond the termios B-constants (Linux termios2). Kept apart from serial_port.cpp
// because the kernel's termios2 header and the C library's <termios.h> cannot share a
// translation unit.

#include <cstdint>

namespace platform::linux_serial {

// The port's output rate in baud, whether it was set by a B-constant or as a free rate.
bool ReadRate(int fd, std::uint32_t& baud);
// Sets input and output rate to `baud` as a free rate (BOTHER); every other setting stays.
bool WriteFreeRate(int fd, std::uint32_t baud);

}  // namespace platform::linux_serial
