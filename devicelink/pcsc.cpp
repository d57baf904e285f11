// PC/SC transport. Not built yet: the open fails, so
// ccid names fail with all-ones; the exchange answers kStatusFailure (0xFFFF). The PC/SC
// transport's issue replaces this file.

#include "devicelink/pcsc.h"

#include "devicelink/status.h"

namespace devicelink {

DeviceHandle* PcscOpen(const char*, std::uint32_t, std::uint32_t) { return kInvalidDeviceHandle; }

std::uint32_t PcscExchange(DeviceHandle*, std::uint32_t, const std::uint8_t*, std::uint32_t*,
                           std::span<std::uint8_t>) {
  return kStatusFailure;
}

std::int32_t PcscDisconnect(DeviceHandle*) { return -1; }

std::int32_t PcscRelease() { return -1; }

}  // namespace devicelink
