// Device objects of a vendor's kernel driver on Linux: nodes under /dev with flock share
// modes and the driver's one control ioctl; and the USB device installer over sysfs.

#include "platform/device_control.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "devicelink/last_error.h"
#include "platform/device_path.h"
#include "platform/reader_driver_ioctl.h"

namespace platform {
namespace {

class LinuxDeviceControl final : public DeviceControl {
 public:
  // An empty result from MapDevicePath means the name is not a device name this platform knows, so
  // no node is tried and no error text is set here.
  OsHandle Open(const std::string& devicePath, ShareMode share) override {
    const std::string node = MapDevicePath(devicePath);
    return node.empty() ? kInvalidOsHandle : OpenSharedNode(node, share);
  }

  bool Control(OsHandle handle, std::uint32_t code, std::span<const std::uint8_t> input,
               std::span<std::uint8_t> output, std::uint32_t* returned) override {
    // A handle outside the non-negative int range is refused before it is narrowed to a
    // descriptor.
    if (handle < 0 || handle > 0x7FFFFFFF) return false;
    // The driver's request carries 32-bit sizes, so a larger span would be cut short and is
    // refused instead.
    if (input.size() > UINT32_MAX || output.size() > UINT32_MAX) return false;
    // Zero-filled, so a driver that never writes `returned` reports 0 bytes.
    reader_driver_control request{};
    request.code = code;
    request.input_size = static_cast<__u32>(input.size());
    // Buffers travel to the driver as plain addresses; an empty span may give a null address with
    // size 0.
    request.input = reinterpret_cast<std::uintptr_t>(input.data());
    request.output_size = static_cast<__u32>(output.size());
    request.output = reinterpret_cast<std::uintptr_t>(output.data());
    int result;
    // A signal that interrupts the call restarts it; any other failure ends it.
    do {
      result = ioctl(static_cast<int>(handle), READER_DRIVER_CONTROL, &request);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return false;
    // The count is clamped to the caller's buffer: a driver that reports 20 bytes into a 16-byte
    // output gives 16.
    if (returned != nullptr) {
      *returned = std::min<std::uint32_t>(request.returned, static_cast<std::uint32_t>(output.size()));
    }
    return true;
  }

  // No interfaces are listed on this platform, whatever the class asked for.
  std::vector<std::string> ListInterfaces(std::string_view) override { return {}; }
};

// Only the first line is read, with trailing CR, LF and spaces removed; a missing or unreadable
// file gives "".
std::string ReadLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
    line.pop_back();
  }
  return line;
}

// Only the letters a to f change, so "0a1f" becomes "0A1F"; length and other characters are left
// as they are.
std::string UpperHex4(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The descriptor is closed whether the reset succeeds or not; the result is the ioctl's alone.
bool UsbIoctlReset(const std::string& node) {
  const int fd = open(node.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  const bool ok = ioctl(fd, USBDEVFS_RESET, 0) == 0;
  close(fd);
  return ok;
}

class UsbDeviceInstaller final : public DeviceInstaller {
 public:
  UsbDeviceInstaller(std::string devices, std::string nodes,
                     std::function<bool(const std::string&)> reset)
      : devices_(std::move(devices)), nodes_(std::move(nodes)), reset_(std::move(reset)) {
    // An empty reset function falls back to the real USB reset ioctl.
    if (!reset_) reset_ = &UsbIoctlReset;
  }

  // Any class other than kSmartCardReaderClass gets an empty list; an unreadable devices folder
  // also gives none, since the error is only recorded in `ec`.
  std::vector<InstalledDevice> ListPresent(std::string_view classGuid) override {
    std::vector<InstalledDevice> found;
    if (classGuid != kSmartCardReaderClass) return found;
    std::error_code ec;
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(devices_, ec)) {
      folders.push_back(entry.path());
    }
    // Sorted by name, so the order does not depend on the order the folder happens to be read in.
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
      const std::string vendor = ReadLine(folder / "idVendor");
      const std::string product = ReadLine(folder / "idProduct");
      // Folders without idVendor or idProduct, such as interface folders, are skipped.
      if (vendor.empty() || product.empty() || !HasSmartCardInterface(folder)) continue;
      // Vendor "0a1f" and product "00b2" give "USB\VID_0A1F&PID_00B2".
      const std::string base = "USB\\VID_" + UpperHex4(vendor) + "&PID_" + UpperHex4(product);
      InstalledDevice device;
      // The sysfs folder name is what Restart later takes back as `instance`.
      device.instance = folder.filename().string();
      if (const std::string rev = ReadLine(folder / "bcdDevice"); !rev.empty()) {
        // The ID with the revision goes first, ahead of the shorter ID without it.
        device.hardwareIds.push_back(base + "&REV_" + UpperHex4(rev));
      }
      device.hardwareIds.push_back(base);
      found.push_back(std::move(device));
    }
    return found;
  }

  bool Restart(const std::string& instance) override {
    // A name containing a slash, or "..", could leave the devices folder, so only a single plain
    // entry is accepted.
    if (instance.empty() || instance.find('/') != std::string::npos || instance == "..") {
      return false;
    }
    const std::filesystem::path folder = std::filesystem::path(devices_) / instance;
    const std::string bus = ReadLine(folder / "busnum");
    const std::string dev = ReadLine(folder / "devnum");
    char node[32];
    int busNumber = 0, devNumber = 0;
    // Both numbers must be in 1..999 so that each fits three digits of the node name.
    if (std::sscanf(bus.c_str(), "%d", &busNumber) != 1 ||
        std::sscanf(dev.c_str(), "%d", &devNumber) != 1 || busNumber <= 0 || devNumber <= 0 ||
        busNumber > 999 || devNumber > 999) {
      return false;
    }
    // Bus 1 and device 5 give "/001/005", which is appended to the node folder, e.g.
    // /dev/bus/usb/001/005.
    std::snprintf(node, sizeof node, "/%03d/%03d", busNumber, devNumber);
    return reset_(nodes_ + node);
  }

 private:
  // A USB device folder holds its interfaces as subfolders "<device>:<config>.<interface>".
  static bool HasSmartCardInterface(const std::filesystem::path& folder) {
    // An unreadable folder ends the loop at once and counts as having no matching interface.
    std::error_code ec;
    const std::string prefix = folder.filename().string() + ":";
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      // `rfind(prefix, 0) == 0` tests for the prefix at the start, so device "1-1.2" matches
      // "1-1.2:1.0" but not "1-1.20:1.0"; sysfs writes the class as two lowercase hex digits.
      if (name.rfind(prefix, 0) == 0 && ReadLine(entry.path() / "bInterfaceClass") == "0b") {
        return true;
      }
    }
    return false;
  }

  // Folder of USB device entries that ListPresent scans and Restart joins with an instance name.
  std::string devices_;
  // Folder of USB device nodes; Restart appends "/BBB/DDD".
  std::string nodes_;
  std::function<bool(const std::string&)> reset_;
};

}  // namespace

OsHandle OpenSharedNode(const std::string& node, ShareMode share) {
  // An existing file only (no O_CREAT): a device object that is not there fails the open.
  const int fd = open(node.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // A missing object is the usual case of a name tried among several: the caller says so.
    if (errno != ENOENT) devicelink::SetLastErrorFromErrno("open", node, errno);
    return kInvalidOsHandle;
  }
  // LOCK_NB makes a conflicting lock fail at once instead of waiting; the lock lasts as long as
  // the descriptor stays open.
  const int lock = (share == ShareMode::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  int result;
  do {
    result = flock(fd, lock);
  } while (result != 0 && errno == EINTR);
  // EWOULDBLOCK means another descriptor holds a conflicting lock; the descriptor is closed so a
  // failed open keeps nothing.
  if (result != 0) {
    devicelink::SetLastError(node + (errno == EWOULDBLOCK ? " is in use by another process"
                                                          : std::string(": flock: ") + std::strerror(errno)));
    close(fd);
    return kInvalidOsHandle;
  }
  return fd;
}

// Built once on first use; every caller shares this one object.
DeviceControl& RealDeviceControl() {
  static LinuxDeviceControl instance;
  return instance;
}

DeviceInstaller& RealDeviceInstaller() {
  static const std::unique_ptr<DeviceInstaller> instance =
      MakeUsbDeviceInstaller("/sys/bus/usb/devices", "/dev/bus/usb");
  return *instance;
}

// Lets callers use other folders and their own reset function in place of the real ioctl.
std::unique_ptr<DeviceInstaller> MakeUsbDeviceInstaller(
    std::string sysfsUsbDevices, std::string usbNodeFolder,
    std::function<bool(const std::string&)> reset) {
  return std::make_unique<UsbDeviceInstaller>(std::move(sysfsUsbDevices), std::move(usbNodeFolder),
                                              std::move(reset));
}

}  // namespace platform
