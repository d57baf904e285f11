#pragma once
// Serial ports: the operations the serial reader transport needs from the OS besides the
// byte input and output itself.
//
// A port is opened by its Windows-style device path ("\\.\COM3", any letter case), which
// MapDevicePath (platform/device_path.h) turns into the Linux node. The handle is an
// ordinary byte-stream handle: bytes are written and read through platform::ByteStream,
// whose per-handle read time-out (ByteStream::SetReadTimeout) gives a read of a port its
// wait for the first byte, and the handle is closed with ByteStream::Close after Release.
//
// A port is never shared: while one handle holds it, every further open fails, ours and
// those of other programs alike (see the Linux implementation for how).

#include <cstdint>
#include <string>

#include "platform/os_handle.h"

namespace platform {

enum class SerialParity : std::uint8_t { kNone, kOdd, kEven };

// The line settings of a port. Linux ports always run their line discipline raw (no
// canonical input, echo, character translation or signal characters, NUL bytes passed on),
// because a port on the platform these settings come from has no line discipline at all.
struct SerialSettings {
  std::uint32_t baud = 9600;
  std::uint8_t dataBits = 8;           // 5 … 8
  SerialParity parity = SerialParity::kNone;
  bool parityCheck = false;            // received bytes are checked against the parity
  std::uint8_t stopBits = 1;           // 1 or 2
  bool xonXoffOutput = false;          // output stops on XOFF from the other side
  bool xonXoffInput = false;           // XOFF is sent when the input queue fills up
  bool rtsCtsFlow = false;             // hardware flow control
  bool operator==(const SerialSettings&) const = default;
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens the port for reading and writing without sharing; kInvalidOsHandle when it is
  // missing, not a terminal device or in use.
  virtual OsHandle Open(const std::string& devicePath) = 0;
  // Reads the port's current settings.
  virtual bool GetSettings(OsHandle handle, SerialSettings& settings) = 0;
  // Applies all of `settings` at once; false when the port refuses them (a rate of 0, for
  // instance, which would hang up the line).
  virtual bool SetSettings(OsHandle handle, const SerialSettings& settings) = 0;
  // Discards everything in the port's transmit and receive queues.
  virtual bool Purge(OsHandle handle) = 0;
  // Gives up the port's exclusivity, so that it can be opened again as soon as the handle
  // is closed. Called right before ByteStream::Close.
  virtual bool Release(OsHandle handle) = 0;
};

// The running system's facility: tty devices with termios.
SerialPort& RealSerialPort();

// Opens the port whose node is `node` (a path; a symlink is followed) as Open does after
// mapping its name; kInvalidOsHandle for "" or on failure.
OsHandle OpenSerialNode(const std::string& node);

}  // namespace platform
