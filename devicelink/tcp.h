#pragma once
// TCP transport: readers behind a network interface, reached over a TCP connection to an
// IPv4 address. Kind 12 sends its requests in an envelope with a fixed station code; kind 14
// sends the plain frame and identifies the reader at open. Answers have one layout for both.
//
//   plain frame:  target, n (2 bytes, high first), n command bytes, XOR of all before
//   envelope:     "Q705318", 00, 5A, 00 00 00, n + 4 (2 bytes, LOW first), plain frame
//   answer:       1 byte not looked at, m (2 bytes, high first), m bytes: data, SW1, SW2
//
// An answer may arrive in several pieces: it is assembled until the 3 + m bytes its length
// field announces are in. Before every request whatever is already waiting on the connection
// (a late answer, bytes a reader sent after its answer) is thrown away, so that it is never
// taken for the head of the next answer. Results beyond the reader's status words (devicelink/status.h):
//   0x6FF0  the request could not be sent; no complete answer within the answer limit (the
//           peer closed or broke the connection, or went silent); an answer shorter than
//           5 bytes; a length field m below 2 or announcing more than the 512-byte answer
//           buffer can hold
//   0xFFFB  the response data do not fit into the caller's buffer

#include <cstdint>
#include <span>

#include "devicelink/transport.h"
#include "platform/os_handle.h"

namespace devicelink {

// The time limits of the transport, on the clock of devicelink::Facilities. Tests shorten
// them.
struct TcpLimits {
  // Connecting. Left alone, Linux retries an unanswered connection for about two minutes,
  // which would freeze the dialog; 21 s is what Windows gives a connection on its own.
  std::uint32_t connectMs = 21000;
  // Sending the request, and then again receiving the whole answer.
  std::uint32_t answerMs = 30000;
};

// Process-wide network state. Linux needs no start-up of a sockets library, so there is no
// use count to keep: a connection is only its socket.
struct TcpState {
  TcpLimits limits;
};

// Connects to the dotted IPv4 address `addressText` less its first two characters (the texts
// DeviceOpen builds begin with "IP"), at `port`, and makes a record of `kind` (12 or 14) with
// target 0x12; kind 14 identifies the reader with 00 19 00 00 00 and fails the open (closing
// the connection) unless it answers 0x9000. An address text that is not a dotted IPv4
// address, or a port above 65535, fails before any socket is made. `option` (the low byte of
// DeviceOpen's option for ip names) is not used.
DeviceHandle* TcpOpen(const char* addressText, std::uint32_t port, std::uint8_t kind,
                      std::uint8_t option);

std::uint32_t TcpEnvelopedExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                   const std::uint8_t* cmd, std::uint32_t* respLen,
                                   std::span<std::uint8_t> resp);
std::uint32_t TcpPlainExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                               const std::uint8_t* cmd, std::uint32_t* respLen,
                               std::span<std::uint8_t> resp);

// Closes the socket: 0, or -1 on failure; a handle that is no device gives 0.
// Does not release the record (DeviceClose does).
std::int32_t TcpClose(DeviceHandle* handle);

}  // namespace devicelink
