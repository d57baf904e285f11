#pragma once
// Whether the result of the calling thread's last exchange is the status word a card (or
// reader) answered or a value of the library's own: the two share 16 bits, and 0x6FF0, 0x9999
// or 0x6A86 are answers a card may give as well (DeviceLastResultSource).
//
// A transport passes every status word it takes off the wire through FromCard at the point
// where it returns it. The exchange entry points start with BeginExchange and finish with
// EndExchange(result): the result is the card's when it is the value last passed through
// FromCard during that exchange. A card's busy answer that a transport retries and then
// replaces by a failure of its own is therefore never reported as the card's.

#include <cstdint>

namespace devicelink {

// Records `status` as the card's answer and returns it.
std::uint32_t FromCard(std::uint32_t status) noexcept;

void BeginExchange() noexcept;
void EndExchange(std::uint32_t result) noexcept;
// The result of the exchange just finished is the library's after all (a conversion
// replaced it).
void ResultFromLibrary() noexcept;
// The thread's last call was no exchange.
void NoExchangeResult() noexcept;

}  // namespace devicelink
