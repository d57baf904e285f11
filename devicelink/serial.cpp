// Serial transport. Not built yet: the open fails,
// so com names other than com6..com9 fail with all-ones; the exchanges answer
// kStatusFailure (0xFFFF). The serial transport's issue replaces this file.

#include "devicelink/serial.h"

#include "devicelink/status.h"

namespace devicelink {

DeviceHandle* SerialOpen(const char*, std::uint32_t, std::uint32_t, SerialProfile) {
  return kInvalidDeviceHandle;
}

std::uint32_t SerialShortExchange(DeviceHandle*, std::uint32_t, const std::uint8_t*,
                                  std::uint32_t*, std::span<std::uint8_t>) {
  return kStatusFailure;
}

std::uint32_t SerialLongExchange(DeviceHandle*, std::uint32_t, const std::uint8_t*,
                                 std::uint32_t*, std::span<std::uint8_t>) {
  return kStatusFailure;
}

}  // namespace devicelink
