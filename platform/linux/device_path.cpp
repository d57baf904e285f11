/*
 * Maps Windows-style device names of the form "\\.\NAME" to Linux paths. Only a single name
 * component is accepted after the prefix. COM names are looked up first as an alias entry in the
 * user's port folder, then in a system alias folder, and otherwise become a ttyS node. Any other
 * name is placed under /dev. The user's folder comes from XDG_CONFIG_HOME, from HOME, or from the
 * password database, and each is used only when it is an absolute path.
 */
#include "platform/device_path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/ascii.h"

namespace platform {
namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";

std::string ConfigHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::string(home) + "/.config";
  }
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(4096);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::string(found->pw_dir) + "/.config";
  }
  return {};
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat means a symlink alias counts as present even when its target is missing.
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

// "com12" or "COM12" gives 12; a name with no digits, a non-digit, 0 or a value above
// kMaxSerialPort gives 0.
unsigned long SerialPortNumber(std::string_view name) {
  if (name.size() < 4 || !EqualsIgnoringCase(name.substr(0, 3), "com")) return 0;
  unsigned long number = 0;
  for (char c : name.substr(3)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<unsigned long>(c - '0');
    if (number > kMaxSerialPort) return 0;  // keeps the arithmetic small
  }
  return number;
}

std::string UserPortAliasFolder() {
  std::string config = ConfigHome();
  if (config.empty()) return {};
  while (config.size() > 1 && config.back() == '/') config.pop_back();
  return config + "/readerdemo/ports";
}

std::string MapDevicePath(std::string_view windowsPath, std::string_view systemAliasFolder) {
  if (windowsPath.substr(0, kDevicePrefix.size()) != kDevicePrefix) return {};
  const std::string_view name = windowsPath.substr(kDevicePrefix.size());
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return {};
  }
  // "COM" followed only by digits (or by nothing) takes the serial path; "COM" alone and "COM0"
  // end up empty.
  if (name.size() >= 3 && EqualsIgnoringCase(name.substr(0, 3), "com") &&
      name.find_first_not_of("0123456789", 3) == std::string_view::npos) {
    const unsigned long number = SerialPortNumber(name);
    if (number == 0) return {};
    const std::string alias = "com" + std::to_string(number);
    if (const std::string user = UserPortAliasFolder(); !user.empty()) {
      if (const std::string path = user + "/" + alias; Exists(path)) return path;
    }
    if (!systemAliasFolder.empty()) {
      if (const std::string path = std::string(systemAliasFolder) + "/" + alias; Exists(path)) {
        return path;
      }
    }
    // Port numbers start at 1 and ttyS nodes at 0: COM1 maps to /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(number - 1);
  }
  // Any other single name goes directly under /dev, e.g. "\\.\reader0" becomes "/dev/reader0".
  return "/dev/" + std::string(name);
}

}  // namespace platform
