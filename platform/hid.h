#pragma once
// HID devices: the operations the HID reader transport needs from the OS.
//
// Reports are always exchanged in the same shape, whatever the device: a buffer of the
// device's report length L whose byte 0 is the report ID (0x00 for a device without numbered
// reports) followed by the report data. The Linux implementation adapts hidraw to it.
//
// Device paths are texts in the style `\\?\hid#vid_163c&pid_0a01&mi_00#port_1-1.2#`: the
// vendor and product identifiers appear as VID_xxxx and PID_xxxx (any letter case), the rest
// names the device by itself (its USB serial number or port and interface) so that a device
// keeps its path when it is plugged in again, and the text maps back to the device's current
// node on Open, also when it has been upper-cased. Paths are at most 127 characters long and
// none contains another.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/os_handle.h"

namespace platform {

// One HID interface present on the system.
struct HidInterface {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t usagePage = 0;  // of the top-level collection
  std::uint16_t usage = 0;
};

// Capabilities of an opened device. Report lengths include the report ID byte; 0 when the
// device has no report of that type.
struct HidCaps {
  std::uint16_t usagePage = 0;
  std::uint16_t usage = 0;
  std::uint16_t inputReportLength = 0;
  std::uint16_t outputReportLength = 0;
  std::uint16_t featureReportLength = 0;
};

enum class HidOpenMode {
  kPlain,  // feature requests
  kTimed,  // report reads and writes with time limits
};

// How a request ended. kGone tells a device that is no longer there (unplugged: the node
// reports ENODEV or a hang-up) from one that refused the request (kFailed) and may take the
// next: asking a gone device again only repeats the failure.
enum class HidIo { kOk, kFailed, kTimedOut, kGone };

class HidDevices {
 public:
  virtual ~HidDevices() = default;

  // The present HID interfaces in enumeration order.
  virtual std::vector<HidInterface> List() = 0;
  // Opens a path for reading and writing; kInvalidOsHandle on failure. The handle is
  // released by closing it as a file (ByteStream::Close).
  virtual OsHandle Open(const std::string& path, HidOpenMode mode) = 0;
  // Reads the capabilities of an opened device afresh; false when they are unavailable.
  virtual bool Capabilities(OsHandle handle, HidCaps& caps) = 0;

  // Writes one report (report.size() bytes, byte 0 the report ID) within `limitMs`.
  virtual HidIo WriteReport(OsHandle handle, std::span<const std::uint8_t> report,
                            std::uint32_t limitMs) = 0;
  // Reads one input report into `report` (byte 0 receives the report ID) within `limitMs`.
  // Bytes the device did not send are zero.
  virtual HidIo ReadReport(OsHandle handle, std::span<std::uint8_t> report,
                           std::uint32_t limitMs) = 0;
  // Sends a feature report (byte 0 the report ID): kOk, kFailed or kGone.
  virtual HidIo SetFeature(OsHandle handle, std::span<const std::uint8_t> report) = 0;
  // Requests the feature report whose ID is in byte 0; the data follow from byte 1. kOk,
  // kFailed or kGone.
  virtual HidIo GetFeature(OsHandle handle, std::span<std::uint8_t> report) = 0;
};

// The running system's facility: hidraw devices listed from /sys/class/hidraw.
HidDevices& RealHidDevices();

// A hidraw facility over another sysfs class folder (the one holding hidraw0, hidraw1, …)
// and device folder, for tests that build a fake tree.
std::unique_ptr<HidDevices> MakeHidrawDevices(std::string sysfsClassDir, std::string devDir);

// What a HID report descriptor says about its device.
struct HidDescriptorInfo {
  HidCaps caps;                // usage of the first top-level collection, report lengths
  bool numberedReports = false;  // the descriptor declares report IDs
  bool complete = false;       // the descriptor parsed to its end without a truncated item
};

HidDescriptorInfo ParseHidReportDescriptor(std::span<const std::uint8_t> descriptor);

// The device node (`devDir` + "/hidrawN") that a device path of the hidraw facility names
// now, found by listing `sysfsClassDir` afresh; "" when no present device has that path.
std::string HidrawNodeOfPath(const std::string& path, const std::string& sysfsClassDir,
                             const std::string& devDir);

}  // namespace platform
