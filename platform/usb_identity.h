#pragma once
// What identifies a USB device by itself, read from sysfs: the physical port it is plugged
// into, the interface of it that a device node belongs to, and its serial number. Unlike a
// node number (hidrawN, sgN) these stay the same when the device is unplugged and comes back.
//
// A sysfs device folder (/sys/class/hidraw/hidraw3/device, /sys/class/scsi_generic/sg1/device)
// resolves to a folder under the USB interface it belongs to:
//   /sys/devices/…/usb1/1-1/1-1.2/1-1.2:1.0/0003:163C:0A01.0001
//                            ^^^^^ ^^^^^^^^^
//                  USB device       interface: <bus>-<port chain>:<configuration>.<interface>
// The USB device folder holds `serial` when the device reports a serial number.

#include <string>

namespace platform {

struct UsbIdentity {
  std::string portPath;      // "<bus>-<port>.<port>…", e.g. "1-1.2"
  int interfaceNumber = -1;  // the interface the node belongs to
  std::string serial;        // the device's serial number as reported; "" when it has none
};

// Follows `sysfsDevice` (symlinks resolved) up to the first USB interface folder above it.
// False when there is none: the device is not on USB (or the folder does not exist).
bool UsbIdentityOf(const std::string& sysfsDevice, UsbIdentity& identity);

// True when `serial` can stand in a device path as it is: 1 to `maxLength` characters, each
// a letter, digit, '-', '_' or '.', so it cannot hold a delimiter of the path.
bool IsPlainSerial(const std::string& serial, std::size_t maxLength);

}  // namespace platform
