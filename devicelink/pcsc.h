#pragma once
// PC/SC transport: kind 13.

#include <cstdint>
#include <span>

#include "devicelink/transport.h"

namespace devicelink {

// Process-wide PC/SC context and reader table; part of devicelink::State.
struct PcscState {};

// Opens "ccid1".."ccid9" (name unchanged); `param` and `option` are not used.
DeviceHandle* PcscOpen(const char* name, std::uint32_t param, std::uint32_t option);

std::uint32_t PcscExchange(DeviceHandle* handle, std::uint32_t cmdLen, const std::uint8_t* cmd,
                           std::uint32_t* respLen, std::span<std::uint8_t> resp);

// Disconnects the card, leaving it in the reader: 0 or a PC/SC error code.
std::int32_t PcscDisconnect(DeviceHandle* handle);
// Releases the shared PC/SC context: 0 or a PC/SC error code.
std::int32_t PcscRelease();

}  // namespace devicelink
