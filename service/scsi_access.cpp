// The system's SCSI devices for the relay, through the platform's SCSI facility: the same
// instance listing, marks and interface paths as the mass-storage transport uses.

#include "service/scsi_access.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/scsi.h"

namespace relay {
namespace {

// The instances of one class that belong to a reader (they carry one of the readers' marks).
std::vector<std::string> ReaderInstances(platform::StorageClass storageClass) {
  std::vector<std::string> readers;
  for (const std::string& instance : platform::RealScsiDevices().Instances(storageClass)) {
    const std::string upper = platform::UpperAscii(instance);
    if (upper.find("VODUD") != std::string::npos || upper.find("DODUZ") != std::string::npos ||
        upper.find("DURED") != std::string::npos) {
      readers.push_back(instance);
    }
  }
  return readers;
}

platform::OsHandle OpenReader(bool cdrom, std::uint8_t number) {
  if (number == 0) return platform::kInvalidOsHandle;
  platform::StorageClass storageClass =
      cdrom ? platform::StorageClass::kCdrom : platform::StorageClass::kDisk;
  std::vector<std::string> readers = ReaderInstances(storageClass);
  if (readers.empty() && !cdrom) {  // a flashdisk reader that presents itself as a CD-ROM
    storageClass = platform::StorageClass::kCdrom;
    readers = ReaderInstances(storageClass);
  }
  if (number > readers.size()) return platform::kInvalidOsHandle;
  const std::string_view interfaceClass = storageClass == platform::StorageClass::kCdrom
                                              ? platform::kCdromInterfaceClass
                                              : platform::kDiskInterfaceClass;
  const std::string path = "\\\\?\\" + platform::InterfaceForm(readers[number - 1u]) + "#" +
                           std::string(interfaceClass);
  return platform::RealScsiDevices().Open(path);
}

bool Carry(platform::OsHandle device, std::uint8_t* block, std::size_t size, bool direct) {
  const std::span<std::uint8_t> whole(block, size);
  if (!direct) return platform::RealScsiDevices().PassThrough(device, whole);
  // Across a pipe the data of a direct request travel inside the block, at the offset its
  // data-buffer field gives.
  platform::PassThroughHeader header;
  if (!platform::DecodePassThroughHeader(whole, header)) return false;
  const std::size_t offset = header.dataBufferOffset;
  if (offset < platform::PassThroughHeader::kSize || offset > size ||
      header.dataTransferLength > size - offset) {
    return false;
  }
  return platform::RealScsiDevices().PassThroughDirect(
      device, whole.first(offset), whole.subspan(offset, header.dataTransferLength));
}

}  // namespace

DeviceAccess ScsiAccess() {
  DeviceAccess access;
  access.openScsi = &OpenReader;
  access.passThrough = &Carry;
  access.closeScsi = [](platform::OsHandle device) { ::close(static_cast<int>(device)); };
  return access;
}

}  // namespace relay
