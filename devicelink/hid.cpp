// HID transport (Part 4.4). Not built yet (order of building, step 7): the open fails, so
// hid names fail with all-ones; the exchanges answer kStatusFailure (0xFFFF). The HID
// transport's issue replaces this file.

#include "devicelink/hid.h"

#include "devicelink/status.h"

namespace devicelink {

DeviceHandle* HidOpen(const char*) { return kInvalidDeviceHandle; }

std::uint32_t HidFeatureExchange(DeviceHandle*, std::uint32_t, const std::uint8_t*,
                                 std::uint32_t*, std::span<std::uint8_t>) {
  return kStatusFailure;
}

std::uint32_t HidFixedAddressExchange(DeviceHandle*, std::uint32_t, const std::uint8_t*,
                                      std::uint32_t*, std::span<std::uint8_t>) {
  return kStatusFailure;
}

std::uint32_t HidRecordAddressExchange(DeviceHandle*, std::uint32_t, const std::uint8_t*,
                                       std::uint32_t*, std::span<std::uint8_t>) {
  return kStatusFailure;
}

}  // namespace devicelink
