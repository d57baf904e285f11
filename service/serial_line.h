#pragma once
// Serial ports as the relay opens them.

#include <cstdint>

#include "platform/os_handle.h"

namespace relay {

// Opens "\\.\COM<number>" (mapped by platform::MapDevicePath: the service user's alias
// folders, then /dev/ttyS<number-1>) at `baud` (38400, 57600 or 115200) with `parity` 'N',
// 'O' or 'E'; kInvalidOsHandle on failure.
platform::OsHandle OpenSerialLine(std::uint8_t number, std::uint32_t baud, char parity);
// Gives up the port's exclusivity and closes it.
void CloseSerialLine(platform::OsHandle port);

}  // namespace relay
