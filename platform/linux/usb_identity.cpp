/*
 * Finds the USB identity of a sysfs device. UsbIdentityOf resolves the path and walks up its
 * folders until one is named like a USB interface (for example "1-2.3:1.0"). It takes the port
 * path and interface number from that name and reads the serial number from the parent device
 * folder. IsPortPath and ParseInterfaceName check folder names against that pattern, and FirstLine
 * reads one attribute file. IsPlainSerial separately tests that a serial number is short and made
 * only of letters, digits, '-', '_' and '.'.
 */
#include "platform/usb_identity.h"

#include <filesystem>
#include <fstream>
#include <string_view>

namespace platform {
namespace {

namespace fs = std::filesystem;

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "<bus>-<port>[.<port>…]": the name of a USB device folder (not of a root hub, "usb1").
bool IsPortPath(std::string_view name) {
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || !AllDigits(name.substr(0, dash))) return false;
  std::string_view ports = name.substr(dash + 1);
  for (;;) {
    const std::size_t dot = ports.find('.');
    // An empty part fails ("1-", "1-2..3", "1-2.") because AllDigits refuses empty text; a part
    // with no dot after it ends the name.
    if (!AllDigits(ports.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    ports = ports.substr(dot + 1);
  }
}

// "<port path>:<configuration>.<interface>": the name of a USB interface folder.
bool ParseInterfaceName(std::string_view name, std::string& portPath, int& interfaceNumber) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos || !IsPortPath(name.substr(0, colon))) return false;
  const std::string_view rest = name.substr(colon + 1);
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos || !AllDigits(rest.substr(0, dot))) return false;
  const std::string_view number = rest.substr(dot + 1);
  // Three digits at most keeps stoi far from overflow; the configuration number before the dot is
  // checked but not kept.
  if (!AllDigits(number) || number.size() > 3) return false;
  portPath = std::string(name.substr(0, colon));
  interfaceNumber = std::stoi(std::string(number));
  return true;
}

std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  // getline already dropped the newline; this also drops trailing carriage returns, spaces and
  // tabs.
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  return line;
}

}  // namespace

bool UsbIdentityOf(const std::string& sysfsDevice, UsbIdentity& identity) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(sysfsDevice, ec);
  if (ec) return false;
  // Goes from the resolved folder up toward the root; the nearest interface-named folder wins, and
  // a path with none gives false.
  for (fs::path folder = resolved; folder.has_relative_path(); folder = folder.parent_path()) {
    std::string portPath;
    int interfaceNumber = -1;
    if (!ParseInterfaceName(folder.filename().string(), portPath, interfaceNumber)) continue;
    identity.portPath = portPath;
    identity.interfaceNumber = interfaceNumber;
    // The USB device is the interface's parent folder, named by the same port path.
    const fs::path device = folder.parent_path();
    // The serial stays empty when the parent is not named by the port path, or when FirstLine
    // finds no readable line.
    identity.serial = device.filename() == portPath ? FirstLine(device / "serial") : std::string();
    return true;
  }
  return false;
}

bool IsPlainSerial(const std::string& serial, std::size_t maxLength) {
  if (serial.empty() || serial.size() > maxLength) return false;
  for (char c : serial) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       c == '-' || c == '_' || c == '.';
    if (!plain) return false;
  }
  return true;
}

}  // namespace platform
