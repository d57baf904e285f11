#pragma once
// Device pipe service: opens devices through the relaying service on class 2.

#include <cstdint>

#include "devicelink/transport.h"

namespace devicelink {

// Process-wide pipe-service state; part of devicelink::State.
struct PipeServiceState {};

// `param` is the rate for "com" names and the mode for "usb" names; `option` the parity
// letter for "com" names. DeviceOpen calls it when a flashdisk or cdrom open fails on class 2.
DeviceHandle* PipeServiceOpen(const char* name, std::uint32_t param, std::uint8_t option);

}  // namespace devicelink
