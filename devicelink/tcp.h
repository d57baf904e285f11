#pragma once
// TCP transport: kinds 12 (enveloped frames) and 14 (plain frames).

#include <cstdint>
#include <span>

#include "devicelink/transport.h"

namespace devicelink {

// Process-wide network state (the sockets library's start-up count); part of State.
struct TcpState {};

// Connects to the dotted IPv4 address `addressText` less its first two characters (the texts
// DeviceOpen builds begin with "IP"), at `port`, and makes a record of `kind` (12 or 14);
// kind 14 identifies the reader. `option` is the low byte of DeviceOpen's option for ip
// names ("IP<address>") and 0 for the com6..com9 aliases.
DeviceHandle* TcpOpen(const char* addressText, std::uint32_t port, std::uint8_t kind,
                      std::uint8_t option);

std::uint32_t TcpEnvelopedExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                   const std::uint8_t* cmd, std::uint32_t* respLen,
                                   std::span<std::uint8_t> resp);
std::uint32_t TcpPlainExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                               const std::uint8_t* cmd, std::uint32_t* respLen,
                               std::span<std::uint8_t> resp);

// Closes the socket and ends one use of the sockets library: 0, or -1 on failure.
// Does not release the record (DeviceClose does).
std::int32_t TcpClose(DeviceHandle* handle);

}  // namespace devicelink
