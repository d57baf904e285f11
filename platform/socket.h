#pragma once
// TCP client sockets over IPv4: what the network reader transport needs from the OS.
//
// Every wait has a limit in milliseconds given by the caller; a limit of 0 only takes what
// is already there. Sending never raises a signal when the peer has gone: it fails instead.
// Addresses are in host byte order (127.0.0.1 is 0x7F000001).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/os_handle.h"

namespace platform {

enum class SocketIo {
  kOk,        // done (Receive: at least one byte arrived)
  kTimedOut,  // the limit passed first
  kClosed,    // Receive: the peer closed the connection, no byte arrived
  kFailed,    // an error of the connection or the system call; connect: refused, unreachable
};

class Sockets {
 public:
  virtual ~Sockets() = default;

  // A new stream socket for IPv4 and TCP; kInvalidOsHandle on failure.
  virtual OsHandle Create() = 0;
  // Connects `socket` to `address`:`port` within `limitMs`.
  virtual SocketIo Connect(OsHandle socket, std::uint32_t address, std::uint16_t port,
                           std::uint32_t limitMs) = 0;
  // Sends all of `data` within `limitMs`.
  virtual SocketIo Send(OsHandle socket, std::span<const std::uint8_t> data,
                        std::uint32_t limitMs) = 0;
  // One receive: waits up to `limitMs` for data, then takes what has arrived, at most
  // `into.size()` bytes; `*received` gets their number (0 unless kOk).
  virtual SocketIo Receive(OsHandle socket, std::span<std::uint8_t> into, std::size_t* received,
                           std::uint32_t limitMs) = 0;
  // Closes the socket; true on success.
  virtual bool Close(OsHandle socket) = 0;
};

// The running system's sockets.
Sockets& RealSockets();

// Reads an IPv4 address text in the dotted forms the classic address parser accepts: one to
// four parts, each decimal, octal (leading 0) or hexadecimal (leading 0x); the last part
// fills the remaining bytes ("127.1" is 127.0.0.1, "2130706433" too). No name is resolved.
// False when the text is no such address.
bool ParseIpv4Address(const std::string& text, std::uint32_t* address);

}  // namespace platform
