#pragma once
// HID transport (Part 4.4): kinds 5 (feature reports), 6 (interrupt reports, fixed
// address) and 11 (interrupt reports, record address).

#include <cstdint>
#include <span>

#include "devicelink/transport.h"

namespace devicelink {

// Process-wide HID tables (the slot table of Part 4.4); part of devicelink::State.
struct HidState {};

// Opens "hid1".."hid9" (name unchanged); the numeric arguments of DeviceOpen are not used.
DeviceHandle* HidOpen(const char* name);

std::uint32_t HidFeatureExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                 const std::uint8_t* cmd, std::uint32_t* respLen,
                                 std::span<std::uint8_t> resp);
std::uint32_t HidFixedAddressExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                      const std::uint8_t* cmd, std::uint32_t* respLen,
                                      std::span<std::uint8_t> resp);
std::uint32_t HidRecordAddressExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                       const std::uint8_t* cmd, std::uint32_t* respLen,
                                       std::span<std::uint8_t> resp);

}  // namespace devicelink
