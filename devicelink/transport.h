#pragma once
// What every transport shares: the shape of an exchange routine, the
// record allocation, and the bounded copy of a response into the caller's buffer.

#include <cstddef>
#include <cstdint>
#include <span>

#include "devicelink/device_link.h"

namespace devicelink {

// One transport exchange routine, as DeviceExchange calls it.
// - `cmdLen`: the full 32-bit length for kinds 1 and 2, its low 8 bits for the others.
// - `*respLen`: the number of response data bytes. For kinds 1 and 2 it arrives holding the
//   caller's current length byte (the routine writes the caller's byte), so a
//   routine that does not set it leaves the caller's byte unchanged.
// - `resp`: the caller's whole response buffer; its size is the capacity. A routine never
//   writes past `resp.size()`: an answer that does not fit answers kStatusResponseTooLarge.
// The result is converted by DeviceExchange as the dispatch table says.
using ExchangeFn = std::uint32_t (*)(DeviceHandle* handle, std::uint32_t cmdLen,
                                     const std::uint8_t* cmd, std::uint32_t* respLen,
                                     std::span<std::uint8_t> resp);

// A new zero-filled record (OS handles -1, see DeviceHandle), or null when out of memory.
DeviceHandle* NewDeviceHandle() noexcept;
// Releases a record made by NewDeviceHandle.
void FreeDeviceHandle(DeviceHandle* handle) noexcept;

// Copies `count` response bytes into `resp` and stores `count` in `*respLen`. Returns false,
// copying nothing, when they do not fit (the caller then answers kStatusResponseTooLarge).
bool CopyResponse(std::span<std::uint8_t> resp, const std::uint8_t* data, std::size_t count,
                  std::uint32_t* respLen) noexcept;

}  // namespace devicelink
