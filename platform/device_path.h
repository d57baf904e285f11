#pragma once
// Windows device paths on Linux. The transports name devices as the platform they were
// designed for does ("\\.\COM3", "\\.\doraz1"); this one function turns such a name into the
// Linux node that plays its part, so every transport maps names the same way.
//
//   "\\.\COMn" (any letter case, n = 1 …)   the serial port n:
//       1. the symlink  $XDG_CONFIG_HOME/readerdemo/ports/comN  (XDG_CONFIG_HOME when set and
//          absolute, else $HOME/.config), when it exists;
//       2. the symlink  /etc/readerdemo/ports/comN, when it exists;
//       3. /dev/ttyS<n-1>.
//       The symlink itself is returned (opening it follows it), so an operator points com3 at
//       a USB adapter with:  ln -s /dev/ttyUSB0 ~/.config/readerdemo/ports/com3
//       (N is written in lower case and without leading zeros in the alias name.)
//   "\\.\name" (any other device object)      /dev/name
//
// Anything else (no "\\.\" prefix, an empty name, a name with a slash or "..", "COM0",
// a port number that is not a plain decimal number) maps to "" and its open fails.
// The alias folders are looked up on every call, so tests point them elsewhere through
// XDG_CONFIG_HOME and the `systemAliasFolder` argument.

#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kSystemPortAliasFolder = "/etc/readerdemo/ports";

std::string MapDevicePath(std::string_view windowsPath,
                          std::string_view systemAliasFolder = kSystemPortAliasFolder);

// The highest serial port number a name may carry: no system has that many ports.
inline constexpr unsigned long kMaxSerialPort = 100000;

// The port number n of "COMn" (any letter case, 1 … kMaxSerialPort, leading zeros allowed),
// or 0 when the name is not of that form or its number is out of range. A name beyond the
// range is never read by a part of its digits.
unsigned long SerialPortNumber(std::string_view name);

// The operator's own alias folder ($XDG_CONFIG_HOME/readerdemo/ports), or "" when neither
// XDG_CONFIG_HOME nor HOME is usable.
std::string UserPortAliasFolder();

}  // namespace platform
