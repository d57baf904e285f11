// TCP transport. Not built yet: the open fails, so
// ip names and com6..com9 fail with all-ones and no socket is ever opened; the exchanges
// answer kStatusFailure (0xFFFF). The TCP transport's issue replaces this file.

#include "devicelink/tcp.h"

#include "devicelink/status.h"

namespace devicelink {

DeviceHandle* TcpOpen(const char*, std::uint32_t, std::uint8_t, std::uint8_t) {
  return kInvalidDeviceHandle;
}

std::uint32_t TcpEnvelopedExchange(DeviceHandle*, std::uint32_t, const std::uint8_t*,
                                   std::uint32_t*, std::span<std::uint8_t>) {
  return kStatusFailure;
}

std::uint32_t TcpPlainExchange(DeviceHandle*, std::uint32_t, const std::uint8_t*, std::uint32_t*,
                               std::span<std::uint8_t>) {
  return kStatusFailure;
}

std::int32_t TcpClose(DeviceHandle*) { return -1; }

}  // namespace devicelink
