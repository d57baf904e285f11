#include "tools/readerlink/names.h"

#include <cstdio>

#include "platform/ascii.h"
#include "platform/device_path.h"

namespace readerlink {
namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string Dotted(std::uint32_t address) {
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF);
  return text;
}

std::string Number(const std::string& name, std::size_t position) {
  std::string digits;
  for (std::size_t i = position; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    digits += name[i];
  }
  return digits.empty() ? "(none)" : digits;
}

}  // namespace

std::string DescribeOpen(const std::string& name, std::uint32_t param, std::uint32_t option) {
  const std::string lower = platform::LowerAscii(name);
  if (StartsWith(lower, "com6")) {
    return "network reader " + Dotted(param) + ":9500, plain frames (address from --param)";
  }
  if (StartsWith(lower, "com7")) {
    return "network reader 192.168.1." + std::to_string(param) + ":5000, plain frames";
  }
  if (StartsWith(lower, "com8")) {
    return "network reader 192.168.2.136:" + std::to_string(param) + ", plain frames";
  }
  if (StartsWith(lower, "com9")) return "network reader 192.168.1.20:23, enveloped frames";
  if (StartsWith(lower, "com")) {
    const std::string node = platform::MapDevicePath("\\\\.\\" + name);
    const char parity = static_cast<char>(option & 0xFF);
    std::string text = "serial port " + (node.empty() ? std::string("(no such port name)") : node) +
                       " at " + std::to_string(param) + " baud, parity " +
                       (parity == 'E' || parity == 'O' ? std::string(1, parity) : std::string("none")) +
                       ", identified as a short- or long-frame reader";
    return text;
  }
  if (StartsWith(lower, "usb")) {
    const std::string n = Number(name, 3);
    return "vendor driver device " + n + " (/dev/wdk0601t" + n + ", /dev/zedodev" + n +
           ", /dev/doraz" + n + ", /dev/rivaza" + n + ")";
  }
  if (StartsWith(lower, "flashdisk")) {
    return "USB mass-storage disk " + Number(name, 9) + ", then through the relaying service";
  }
  if (StartsWith(lower, "vizorovo") || StartsWith(lower, "zedodev") || StartsWith(lower, "rivaza")) {
    return "vendor driver device object (opened only on the legacy platforms)";
  }
  if (StartsWith(lower, "hid")) return "HID reader slot " + Number(name, 3) + " (USB vendor 163C)";
  if (StartsWith(lower, "cdrom")) {
    return "USB mass-storage CD-ROM " + Number(name, 5) + ", then through the relaying service";
  }
  if (StartsWith(lower, "ip")) {
    return "network reader " + name.substr(2) + ":" + std::to_string(param) + ", enveloped frames";
  }
  if (StartsWith(lower, "ccid")) {
    return "PC/SC reader " + (name.size() > 4 ? name.substr(4, 1) : std::string("(none)")) +
           " of pcscd's list";
  }
  return "no transport takes this name (com…, hid…, ccid…, ip…, usb…, flashdisk…, cdrom…)";
}

}  // namespace readerlink
