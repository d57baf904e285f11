#pragma once
// USB mass-storage transport: kind 4.

#include <cstdint>
#include <span>

#include "devicelink/transport.h"

namespace devicelink {

// Process-wide mass-storage slot table; part of devicelink::State.
struct MassStorageState {};

// Opens "flashdisk…" and "cdrom…" names (unchanged); `param` and `option` are not used.
DeviceHandle* FlashDiskOpen(const char* name, std::uint32_t param, std::uint32_t option);
DeviceHandle* CdromOpen(const char* name, std::uint32_t param, std::uint32_t option);

// Kind 4 (ScsiExchange): `*respLen` receives a 32-bit count, which
// DeviceExchange reduces to a byte, answering 0xFFFC when it exceeds 255.
std::uint32_t ScsiExchange(DeviceHandle* handle, std::uint32_t cmdLen, const std::uint8_t* cmd,
                           std::uint32_t* respLen, std::span<std::uint8_t> resp);

}  // namespace devicelink
