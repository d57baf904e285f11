#pragma once
// Device pipe service: devices reached through the relaying service "ZuzIruvudAra" (the
// program in service/), and device control requests forwarded over the pipe of such a device.
//
// The library creates the control pipe "\\.\pipe\DeDaduroZodi", the service connects, greets
// with its greeting byte S and answers the device request; the library then creates the device
// pipe "\\.\pipe\T<S><type><number>" (upper-case hex), the service connects to it, opens the
// device and relays. All messages are envelopes (platform_io.h). On Linux the pipes are Unix
// domain sockets in the pipe folder (platform/named_pipe.h), and the service is running while
// it holds its lock in that folder (platform/service_query.h).
//
// Two processes opening through the service at the same time take turns on the control pipe
// (NamedPipe::TakeTurn): the second waits, within the connect limit, until the first has
// finished its opening handshake, and then opens too. Each handshake gets its own greeting
// byte from the service, so device pipes of concurrent opens never share a name.
//
// Every wait has a limit (PipeServiceSettings). When the service does not connect, stalls or
// goes away, the open fails with all-ones and a forwarded request fails, within those limits.

#include <cstddef>
#include <cstdint>
#include <string>

#include "devicelink/transport.h"
#include "platform/named_pipe.h"
#include "platform/os_handle.h"

namespace devicelink {

inline constexpr char kPipeServiceName[] = "ZuzIruvudAra";
inline constexpr char kControlPipeName[] = "\\\\.\\pipe\\DeDaduroZodi";

// Envelope tags of the pipe service.
inline constexpr std::uint8_t kTagGreeting = 0x01;        // service → library, control pipe
inline constexpr std::uint8_t kTagDeviceRequest = 0xE0;   // library → service, control pipe
inline constexpr std::uint8_t kTagDeviceAnswer = 0xE1;    // service → library, control pipe
inline constexpr std::uint8_t kTagOpenRequest = 0xA0;     // library → service, device pipe
inline constexpr std::uint8_t kTagOpenAnswer = 0xA1;      // service → library, device pipe
inline constexpr std::uint8_t kTagForwardedControl = 0xDB;  // library → service, device pipe

// Device types of the device request.
inline constexpr std::uint8_t kPipeDeviceSerial = 1;     // com…
inline constexpr std::uint8_t kPipeDeviceUsb = 2;        // usb…
inline constexpr std::uint8_t kPipeDeviceFlashDisk = 3;  // flashdisk…
inline constexpr std::uint8_t kPipeDeviceCdrom = 4;      // cdrom…
inline constexpr std::uint8_t kPipeDeviceVizorovo = 5;   // vizorovo…
inline constexpr std::uint8_t kPipeDeviceZedodev = 6;    // zedodev…
inline constexpr std::uint8_t kPipeDeviceHid = 7;        // hid…

// Operation codes of a forwarded device control request.
inline constexpr std::uint8_t kForwardClassQuery = 1;         // 0x220010
inline constexpr std::uint8_t kForwardBlockExchange = 2;      // 0x220014
inline constexpr std::uint8_t kForwardPassThrough = 3;        // 0x4D004
inline constexpr std::uint8_t kForwardPassThroughDirect = 4;  // 0x4D014
inline constexpr std::uint8_t kForwardSecondClassQuery = 5;   // 0x312000
// Bytes before the input of a forwarded request: tag, input size, output size, operation.
inline constexpr std::size_t kForwardedHeaderSize = 10;

// The operation code of a control code, or 0 for a code that is not forwarded.
std::uint8_t ForwardOperation(std::uint32_t controlCode) noexcept;

// Where the pipes live and how long the library waits for the service.
struct PipeServiceSettings {
  std::string folder{platform::kDefaultPipeFolder};
  // For the service to connect to a pipe (each pipe), and for the turn on the control pipe.
  std::uint32_t connectLimitMs = 5000;
  // For each answer the service sends (greeting, device answer, open answer, the answer to a
  // forwarded request) to arrive whole.
  std::uint32_t answerLimitMs = 5000;
  // For each request to be written.
  std::uint32_t writeLimitMs = 5000;
  // Pause before the greeting is read.
  std::uint32_t greetingPauseMs = 50;
  // Pause between two tries for the turn on the control pipe.
  std::uint32_t turnPollMs = 10;
};

// Process-wide pipe-service state; part of devicelink::State.
struct PipeServiceState {
  PipeServiceSettings settings;
};

// 1 while the service runs (its lock in the pipe folder is held), else 0.
bool DeviceServiceRunning();

// Opens `name` through the service. `param` is the rate for "com" names and the mode for "usb"
// names; `option` the parity letter for "com" names. DeviceOpen calls it when a flashdisk or
// cdrom open fails on class 2. Returns the handle (its osHandle the connected device pipe) or
// kInvalidDeviceHandle.
DeviceHandle* PipeServiceOpen(const char* name, std::uint32_t param, std::uint8_t option);

// A device control request on `handle` (DeviceIoControl). Control codes other than the five
// forwarded ones fail at once. On platform classes other than 2 the request goes to the
// device-control facility; on class 2 `handle` is a device pipe: the request is written as a
// 0xDB envelope and the answer's payload (at most `outputSize` bytes) lands in `output`, its
// length in `*returned`. A failed write closes the pipe (flush, disconnect, close): the handle
// is unusable afterwards. No "overlapped" argument (see platform/byte_stream.h).
bool ForwardDeviceControl(platform::OsHandle handle, std::uint32_t controlCode,
                          const void* input, std::uint32_t inputSize, void* output,
                          std::uint32_t outputSize, std::uint32_t* returned);

// Writes two upper-case hexadecimal digits per byte of `bytes` and a terminating zero into
// `out`, which holds at least 2 × count + 1 characters. Inline, as the relaying service names
// its pipes the same way without linking the library.
inline void HexText(char* out, const std::uint8_t* bytes, std::size_t count) noexcept {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < count; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  out[2 * count] = '\0';
}

}  // namespace devicelink
