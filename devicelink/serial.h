#pragma once
// Serial transport: kinds 2 (short frames) and 10 (long frames).

#include <cstdint>
#include <span>

#include "devicelink/transport.h"

namespace devicelink {

enum class SerialProfile {
  kProbe,  // SerialProbeProfile: 500 ms per-byte read time-out, for the identification
  kWork,   // SerialWorkProfile: 5000 ms, for the handle returned to the caller
};

// Opens the port named `name` (unchanged) at `baud`, parity from the low byte of `option`.
// Returns a kind-2 record with target 0x12 and waitSeconds 0, or kInvalidDeviceHandle.
DeviceHandle* SerialOpen(const char* name, std::uint32_t baud, std::uint32_t option,
                         SerialProfile profile);

// Kind 2 and kind 10 exchanges (ExchangeFn).
std::uint32_t SerialShortExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                  const std::uint8_t* cmd, std::uint32_t* respLen,
                                  std::span<std::uint8_t> resp);
std::uint32_t SerialLongExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                 const std::uint8_t* cmd, std::uint32_t* respLen,
                                 std::span<std::uint8_t> resp);

}  // namespace devicelink
