#pragma once
// Vendor driver devices: kinds 1, 3, 8 and 9.

#include <cstdint>
#include <span>

#include "devicelink/transport.h"

namespace devicelink {

// Process-wide vendor-driver state (its two sequence counters); part of State.
struct VendorDriverState {};

// Opens usb…, "vizorovo", "zedodev" and "rivaza" names (unchanged) with `param`.
DeviceHandle* VendorDriverOpen(const char* name, std::uint32_t param);

std::uint32_t VendorFileExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                 const std::uint8_t* cmd, std::uint32_t* respLen,
                                 std::span<std::uint8_t> resp);  // kind 1
std::uint32_t VendorBlockExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                  const std::uint8_t* cmd, std::uint32_t* respLen,
                                  std::span<std::uint8_t> resp);  // kind 3
std::uint32_t VendorControlExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                    const std::uint8_t* cmd, std::uint32_t* respLen,
                                    std::span<std::uint8_t> resp);  // kind 8
// Kind 9. An answer of 0x5151 means the routine has already closed and released the record.
std::uint32_t VendorRestartExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                    const std::uint8_t* cmd, std::uint32_t* respLen,
                                    std::span<std::uint8_t> resp);

}  // namespace devicelink
