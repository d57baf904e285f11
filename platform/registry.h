#pragma once
// Registry reads: the few values the USB mass-storage transport reads from the original
// platform's registry (under HKEY_LOCAL_MACHINE), behind one facility.
//
// Value data are the raw bytes the original platform stores: a number (REG_DWORD) as four
// bytes, least significant first; a text (REG_SZ) as its characters and a terminating zero.
//
// Linux has no registry. Its facility (RealRegistry) holds just the two lists that the
// transport reads to find disk and CD-ROM devices, made from the SCSI devices present
// (MakeStorageRegistry); every other key is missing.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/scsi.h"

namespace platform {

using RegistryKey = std::uintptr_t;
inline constexpr RegistryKey kNoRegistryKey = 0;

// The keys of the disk and CD-ROM device instance lists: value "Count" (a number) and the
// values "0", "1", … (texts, the instance identifiers).
inline constexpr std::string_view kDiskEnumKey = "SYSTEM\\CurrentControlSet\\Services\\Disk\\Enum";
inline constexpr std::string_view kCdromEnumKey = "SYSTEM\\CurrentControlSet\\Services\\Cdrom\\Enum";

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens a key for query by its path below HKEY_LOCAL_MACHINE (letter case does not
  // matter); kNoRegistryKey when it does not exist.
  virtual RegistryKey OpenKey(std::string_view path) = 0;
  // Reads a value's data into `buffer` and stores their length in `*size`. False when the
  // key or value does not exist or the data do not fit into the buffer.
  virtual bool QueryValue(RegistryKey key, std::string_view name, std::span<std::uint8_t> buffer,
                          std::size_t* size) = 0;
  virtual void CloseKey(RegistryKey key) = 0;
};

Registry& RealRegistry();

// A registry whose disk and CD-ROM instance lists are the instances of `devices` at the
// time the key is opened; other keys come from `others` (none when null). Both must
// outlive the registry.
std::unique_ptr<Registry> MakeStorageRegistry(ScsiDevices& devices, Registry* others = nullptr);

}  // namespace platform
