#pragma once
// SCSI devices: the operations the USB mass-storage transport needs from the OS.
//
// Devices are named as on the platform the transport was designed for:
// - an instance identifier such as `USBSTOR\DISK&VEN_ACME&PROD_READER&REV_1.00\0012345&0&`
//   (class, vendor, product and revision, then a part that identifies the device itself);
// - a device-interface path made of it: "\\?\" + the identifier with every backslash
//   replaced by "#" + "#" + the interface class (kDiskInterfaceClass or
//   kCdromInterfaceClass). Open takes such a path in any letter case.
//
// Pass-through requests travel in one request block laid out as the original platform's
// 32-bit SCSI_PASS_THROUGH structure (see PassThroughHeader): a 44-byte header, then a sense
// area and a data area at the offsets the header names. The same block is what the device
// pipe service forwards, so its layout is fixed to the byte.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_handle.h"

namespace platform {

enum class StorageClass { kDisk = 0, kCdrom = 1 };

inline constexpr std::string_view kDiskInterfaceClass = "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
inline constexpr std::string_view kCdromInterfaceClass = "{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
// The readers' own device-interface class (listed by VendorInterfaces).
inline constexpr std::string_view kVendorInterfaceClass = "{1181f4a0-f284-11d2-9068-00609797ea5a}";

// Control codes of the two pass-through requests.
inline constexpr std::uint32_t kIoctlScsiPassThrough = 0x4D004;
inline constexpr std::uint32_t kIoctlScsiPassThroughDirect = 0x4D014;

// DataIn values.
inline constexpr std::uint8_t kScsiDataOut = 0;
inline constexpr std::uint8_t kScsiDataIn = 1;
inline constexpr std::uint8_t kScsiDataUnspecified = 2;

// The header of a request block; all multi-byte fields little-endian.
//   offset  0  Length (16 bits, 44)      offset 12  DataTransferLength (32 bits)
//   offset  2  ScsiStatus                offset 16  TimeOutValue (32 bits, seconds)
//   offset  3  PathId                    offset 20  DataBufferOffset (32 bits); in a direct
//   offset  4  TargetId                             request the data buffer, which travels
//   offset  5  Lun                                  beside the block instead
//   offset  6  CdbLength                 offset 24  SenseInfoOffset (32 bits)
//   offset  7  SenseInfoLength           offset 28  Cdb (16 bytes)
//   offset  8  DataIn (then 3 bytes of padding)
struct PassThroughHeader {
  static constexpr std::size_t kSize = 44;
  std::uint16_t length = kSize;
  std::uint8_t scsiStatus = 0;
  std::uint8_t pathId = 0;
  std::uint8_t targetId = 0;
  std::uint8_t lun = 0;
  std::uint8_t cdbLength = 0;
  std::uint8_t senseInfoLength = 0;
  std::uint8_t dataIn = kScsiDataOut;
  std::uint32_t dataTransferLength = 0;
  std::uint32_t timeOutValue = 0;
  std::uint32_t dataBufferOffset = 0;
  std::uint32_t senseInfoOffset = 0;
  std::uint8_t cdb[16] = {};
};

// Reads the header at the start of `block`; false when the block is shorter than a header.
bool DecodePassThroughHeader(std::span<const std::uint8_t> block, PassThroughHeader& header);
// Writes `header` into the first 44 bytes of `block` (which must hold them).
void EncodePassThroughHeader(const PassThroughHeader& header, std::span<std::uint8_t> block);

// Where the parts of a request lie, after checking them: the CDB is at most 16 bytes, and
// the sense area and (unless `direct`) the data area lie inside the block.
struct PassThroughLayout {
  PassThroughHeader header;
  std::span<std::uint8_t> sense;  // SenseInfoLength bytes at SenseInfoOffset
  std::span<std::uint8_t> data;   // DataTransferLength bytes at DataBufferOffset (not direct)
};
bool LayOutPassThrough(std::span<std::uint8_t> block, bool direct, PassThroughLayout& layout);

// The instance part of a device-interface path, upper-cased ("\\?\A#B#C#{class}" ->
// "A#B#C"), and its interface class in lower case; false when the path has not that shape.
bool SplitInterfacePath(std::string_view path, std::string& instance, std::string& interfaceClass);

// The form an instance identifier takes inside an interface path: upper-cased, every
// backslash replaced by "#".
std::string InterfaceForm(std::string_view instance);

class ScsiDevices {
 public:
  virtual ~ScsiDevices() = default;

  // The instance identifiers of the disk or CD-ROM devices present, in a stable order.
  virtual std::vector<std::string> Instances(StorageClass storageClass) = 0;
  // The device-interface paths of the present devices of the readers' own interface class.
  virtual std::vector<std::string> VendorInterfaces() = 0;
  // Opens a device-interface path for reading and writing, shared with other openers, as an
  // existing device; kInvalidOsHandle on failure. Closed as a file (ByteStream::Close).
  virtual OsHandle Open(const std::string& interfacePath) = 0;

  // The buffered pass-through request: `block` holds header, sense area and data area, and
  // receives the outcome (ScsiStatus, SenseInfoLength, DataTransferLength, sense and data
  // bytes). False when the request did not reach the device or failed on the way; a device
  // that answers with sense data is a completed request.
  virtual bool PassThrough(OsHandle handle, std::span<std::uint8_t> block) = 0;
  // The direct pass-through request: `block` holds the header and the sense area, the data
  // travel in `data` (DataTransferLength bytes of it are used). Outcome as for PassThrough.
  virtual bool PassThroughDirect(OsHandle handle, std::span<std::uint8_t> block,
                                 std::span<std::uint8_t> data) = 0;
};

// The running system's facility: SCSI generic devices (/dev/sgN) listed from
// /sys/class/scsi_generic, requests carried by SG_IO.
ScsiDevices& RealScsiDevices();

// The same over another sysfs class folder (the one holding sg0, sg1, …) and device folder,
// for tests that build a fake tree.
std::unique_ptr<ScsiDevices> MakeScsiGenericDevices(std::string sysfsClassDir, std::string devDir);

}  // namespace platform
