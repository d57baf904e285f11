#pragma once
// Serial ports as the relay opens them.

#include <cstdint>
#include <string>

#include "platform/os_handle.h"

namespace relay {

// Opens serial port `number` through its alias "<aliasFolder>/com<number>" (a symbolic link
// to the node; no alias, no port) at `baud` (38400, 57600 or 115200) with `parity` 'N', 'O'
// or 'E'; kInvalidOsHandle on failure, and for a terminal the console writes to
// (/sys/class/tty/console/active).
platform::OsHandle OpenSerialLine(const std::string& aliasFolder, std::uint8_t number,
                                  std::uint32_t baud, char parity);
// Gives up the port's exclusivity and closes it.
void CloseSerialLine(platform::OsHandle port);

}  // namespace relay
