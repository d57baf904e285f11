// Vendor driver devices. Not built yet: the open
// fails, so usb, vizorovo, zedodev and rivaza names fail with all-ones; the exchanges answer
// kStatusFailure (0xFFFF). The vendor-driver transport's issue replaces this file.

#include "devicelink/vendor_driver.h"

#include "devicelink/status.h"

namespace devicelink {

DeviceHandle* VendorDriverOpen(const char*, std::uint32_t) { return kInvalidDeviceHandle; }

std::uint32_t VendorFileExchange(DeviceHandle*, std::uint32_t, const std::uint8_t*,
                                 std::uint32_t*, std::span<std::uint8_t>) {
  return kStatusFailure;
}

std::uint32_t VendorBlockExchange(DeviceHandle*, std::uint32_t, const std::uint8_t*,
                                  std::uint32_t*, std::span<std::uint8_t>) {
  return kStatusFailure;
}

std::uint32_t VendorControlExchange(DeviceHandle*, std::uint32_t, const std::uint8_t*,
                                    std::uint32_t*, std::span<std::uint8_t>) {
  return kStatusFailure;
}

std::uint32_t VendorRestartExchange(DeviceHandle*, std::uint32_t, const std::uint8_t*,
                                    std::uint32_t*, std::span<std::uint8_t>) {
  return kStatusFailure;
}

}  // namespace devicelink
