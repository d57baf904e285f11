// Serial ports for the relay, through the platform's serial-port facility: opened without
// sharing and set to the line the serial transport uses (8 data bits, two stop bits, the
// parity with checking, no software flow control).

#include "service/serial_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/serial_port.h"

namespace relay {
namespace {

// The device numbers of the terminals the system's console writes to: the names in
// /sys/class/tty/console/active ("tty0" standing for the virtual terminal in front), and
// /dev/console and /dev/tty themselves.
std::vector<dev_t> ConsoleDevices() {
  std::vector<std::string> names = {"console", "tty"};
  const auto addActive = [&names](const std::string& file) {
    std::ifstream in(file);
    std::string name;
    while (in >> name) names.push_back(name);
  };
  addActive("/sys/class/tty/console/active");
  addActive("/sys/class/tty/tty0/active");
  std::vector<dev_t> devices;
  for (const std::string& name : names) {
    struct stat info {};
    if (name.find('/') == std::string::npos && ::stat(("/dev/" + name).c_str(), &info) == 0 &&
        S_ISCHR(info.st_mode)) {
      devices.push_back(info.st_rdev);
    }
  }
  return devices;
}

}  // namespace

platform::OsHandle OpenSerialLine(const std::string& aliasFolder, std::uint8_t number,
                                  std::uint32_t baud, char parity) {
  if (number == 0 || aliasFolder.empty() || (baud != 38400 && baud != 57600 && baud != 115200)) {
    return platform::kInvalidOsHandle;
  }
  // Only through the alias (no /dev/ttyS fallback), and never a terminal of the console:
  // looked at before the open, so the console is never touched, and again on what was opened.
  const std::string alias = aliasFolder + "/com" + std::to_string(number);
  struct stat target {};
  if (::stat(alias.c_str(), &target) != 0 || !S_ISCHR(target.st_mode)) {
    return platform::kInvalidOsHandle;
  }
  const std::vector<dev_t> consoles = ConsoleDevices();
  if (std::find(consoles.begin(), consoles.end(), target.st_rdev) != consoles.end()) {
    return platform::kInvalidOsHandle;
  }
  const platform::OsHandle port = platform::OpenSerialNode(alias);
  if (port == platform::kInvalidOsHandle) return platform::kInvalidOsHandle;
  struct stat opened {};
  bool ok = ::fstat(static_cast<int>(port), &opened) == 0 && opened.st_rdev == target.st_rdev;
  platform::SerialPort& ports = platform::RealSerialPort();
  platform::SerialSettings settings;
  ok = ok && ports.GetSettings(port, settings);
  settings.baud = baud;
  settings.dataBits = 8;
  settings.parity = parity == 'E'   ? platform::SerialParity::kEven
                    : parity == 'O' ? platform::SerialParity::kOdd
                                    : platform::SerialParity::kNone;
  settings.parityCheck = parity == 'E' || parity == 'O';
  settings.stopBits = 2;
  settings.xonXoffOutput = false;
  settings.xonXoffInput = false;
  ok = ok && ports.SetSettings(port, settings);
  if (!ok) {
    CloseSerialLine(port);
    return platform::kInvalidOsHandle;
  }
  return port;
}

void CloseSerialLine(platform::OsHandle port) {
  platform::RealSerialPort().Release(port);
  ::close(static_cast<int>(port));
}

}  // namespace relay
