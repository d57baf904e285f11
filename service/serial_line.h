#pragma once
// Serial ports as the relay opens them.

#include <cstdint>

#include "platform/os_handle.h"

namespace relay {

// Opens "\\.\COM<number>" (platform::MapDevicePath: the service user's alias folders, then
// /dev/ttyS<number-1>) at `baud` (38400, 57600 or 115200) with `parity` 'N', 'O' or 'E';
// non-blocking; kInvalidOsHandle on failure.
platform::OsHandle OpenSerialLine(std::uint8_t number, std::uint32_t baud, char parity);

}  // namespace relay
