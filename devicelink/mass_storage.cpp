// USB mass-storage transport. Not built yet: the
// opens fail, so flashdisk and cdrom names fail with all-ones unless the pipe service
// fallback opens them; the exchange answers kStatusFailure (0xFFFF). The mass-storage
// transport's issue replaces this file.

#include "devicelink/mass_storage.h"

#include "devicelink/status.h"

namespace devicelink {

DeviceHandle* FlashDiskOpen(const char*, std::uint32_t, std::uint32_t) {
  return kInvalidDeviceHandle;
}

DeviceHandle* CdromOpen(const char*, std::uint32_t, std::uint32_t) { return kInvalidDeviceHandle; }

std::uint32_t ScsiExchange(DeviceHandle*, std::uint32_t, const std::uint8_t*, std::uint32_t*,
                           std::span<std::uint8_t>) {
  return kStatusFailure;
}

}  // namespace devicelink
