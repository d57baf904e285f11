#pragma once
// Device objects of a vendor's kernel driver and the system's device installer: what the
// vendor-driver transport needs to open a reader, talk to its driver and restart it.
//
// - `DeviceControl` opens a device object by its Windows-style path ("\\.\doraz1"; mapped to
//   /dev/doraz1 by platform::MapDevicePath) for reading and writing as an existing file, with
//   the share modes of the platform these readers were designed for: a shared open takes a
//   shared lock, an exclusive open an exclusive one, and an open whose lock is refused fails
//   (an exclusive holder blocks shared opens and the reverse). Handles are closed through the
//   byte-stream facility like every other OS handle. It also issues the driver's control
//   requests (platform/reader_driver_ioctl.h) and lists the device interfaces of a class
//   (only the legacy platform has that listing; on Linux it is empty).
// - `DeviceInstaller` lists the present devices of a setup class with their hardware
//   identifiers and restarts one (disables it and, when that worked, enables it again).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_handle.h"

namespace platform {

enum class ShareMode { kExclusive, kShared };

class DeviceControl {
 public:
  virtual ~DeviceControl() = default;
  // Opens the device object `devicePath`; kInvalidOsHandle when it does not exist, cannot be
  // opened or its lock is refused.
  virtual OsHandle Open(const std::string& devicePath, ShareMode share) = 0;
  // Issues control request `code` with `input` and room for `output`. On success stores the
  // number of output bytes the driver returned (never more than output.size()).
  virtual bool Control(OsHandle handle, std::uint32_t code, std::span<const std::uint8_t> input,
                       std::span<std::uint8_t> output, std::uint32_t* returned) = 0;
  // The device paths of the present interfaces of the device-interface class `classGuid`,
  // in the system's order.
  virtual std::vector<std::string> ListInterfaces(std::string_view classGuid) = 0;
};

DeviceControl& RealDeviceControl();

// Opens the Linux node `node` for reading and writing with the lock of `share`, as
// RealDeviceControl().Open does after mapping the path; -1 on failure.
OsHandle OpenSharedNode(const std::string& node, ShareMode share);

inline constexpr std::string_view kSmartCardReaderClass = "{50DD5230-BA8A-11D1-BF5D-0000F805F530}";

struct InstalledDevice {
  std::string instance;                  // what Restart takes
  std::vector<std::string> hardwareIds;  // e.g. "USB\VID_163C&PID_0A01&REV_0100"
};

class DeviceInstaller {
 public:
  virtual ~DeviceInstaller() = default;
  // The present devices of the setup class `classGuid`.
  virtual std::vector<InstalledDevice> ListPresent(std::string_view classGuid) = 0;
  // Disables the device and, when that succeeded, enables it again; true when both worked.
  virtual bool Restart(const std::string& instance) = 0;
};

DeviceInstaller& RealDeviceInstaller();

// The Linux installer over a sysfs USB device folder (normally /sys/bus/usb/devices) and
// the USB device node folder (normally /dev/bus/usb). The smart-card reader class lists the
// USB devices with an interface of class 0x0B, each with the hardware identifiers
// "USB\VID_vvvv&PID_pppp&REV_rrrr" and "USB\VID_vvvv&PID_pppp" (upper-case hexadecimal);
// other classes list nothing. A restart is one USB port reset (USBDEVFS_RESET) on the
// device's node BBB/DDD: the reader drops off the bus and comes back, which is what
// disabling and enabling it achieves. The reset needs write access to the node (the
// package's udev rule gives it to the logged-in user); a refused reset is a failed restart.
// `reset` replaces the ioctl for tests: it receives the node path.
std::unique_ptr<DeviceInstaller> MakeUsbDeviceInstaller(
    std::string sysfsUsbDevices, std::string usbNodeFolder,
    std::function<bool(const std::string& node)> reset = {});

}  // namespace platform
