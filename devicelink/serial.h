#pragma once
// Serial transport: readers on a serial port, kinds 2 (short frames) and 10 (long frames).
//
// Short frame (kind 2), both directions:
//   address | control | n | n data bytes | check        (check = XOR of all bytes before it)
// The host sends its `target` address and control 0x00; the reader answers with its status in
// the control byte (0x81 asks the host to send its command again) and the response data
// followed by SW1 SW2. The host's repeat request is the fixed frame 12 81 00 93.
// Long frame (kind 10, target other than 2):
//   address | n high | n low | n data bytes | check      (n = 1 … 512)
// answered from the host's address with its 4-bit halves swapped (0x12 → 0x21).
// Start/end frame (kind 10, target 2):
//   02 | n high | n low | n data bytes | check | 03      (check = XOR of the data only)
//
// Every byte travels by itself through PlatformWrite / PlatformRead. A one-byte read waits at
// most the per-byte time-out of the port's profile; three empty reads give up a frame. A read
// that fails (the port's other side is gone: an unplugged adapter, a hang-up, a closed pipe)
// ends the exchange at once with its failure result, without the repeat request, the pause or
// the rest of a long wait.
//
// Results beyond the reader's status words (devicelink/status.h):
//   kind 2:  0xFFFF  no answer frame, or a faulty one, also after the repeat request; the
//                    port settings could not be read or written during a rate change
//            0x6A86  unsupported rate code in 00 16 r 00 00, or a command longer than the
//                    one length byte of a short frame can announce (above 255 bytes)
//            0x9000  a rate change completed (no answer is read for it)
//            0x6FF0  an instruction-0E command was answered 6F F0 three times
//            0…255   an answer frame without status bytes: its control byte
//   kind 10: 0x6FF0  the answer is missing, faulty, from the wrong address or shorter than
//                    two bytes
//            0x6A86  command length 0 or above 512
//            target 2: 0 on success, 0xC001 no start byte, negative framing codes -2 … -9
//   both:    0xFFFB  the answer does not fit into the caller's buffer

#include <cstddef>
#include <cstdint>
#include <span>

#include "devicelink/transport.h"

namespace devicelink {

// The longest command each framing carries: one length byte (kind 2), two (kind 10).
inline constexpr std::size_t kShortFrameMaxData = 255;
inline constexpr std::size_t kLongFrameMaxData = 512;

enum class SerialProfile {
  kProbe,  // for the identification: short per-byte read time-out
  kWork,   // for the handle returned to the caller
};

// The time limits of the transport, all measured on GetState().platform.clock (the per-byte
// read time-outs by the port's own wait). Tests shorten them.
struct SerialLimits {
  std::uint32_t probeByteMs = 500;     // per-byte read time-out, probe profile
  std::uint32_t workByteMs = 5000;     // per-byte read time-out, working profile
  std::uint32_t repeatPauseMs = 500;   // pause before the repeat request 12 81 00 93
  std::uint32_t rateChangeMs = 20;     // pause between the rate command and the new port rate
  std::uint32_t waitSecondMs = 1000;   // one unit of the long wait set by 80 17 56 00 01 s
};

struct SerialState {
  SerialLimits limits;
};

// How long a short-frame exchange waits for a silent reader with the read time-out of
// `profile`: three byte time-outs, the pause, the repeat request and three more.
std::uint32_t SerialSilenceLimitMs(SerialProfile profile);

// Opens the port named `name` (unchanged; the device path is "\\.\" followed by it) at
// `baud`, parity from the low byte of `option` ('E' even, 'O' odd, checked on input;
// anything else none), 8 data bits, two stop bits, no XON/XOFF. Returns a kind-2 record with
// target 0x12 and waitSeconds 0, or kInvalidDeviceHandle (the port is then closed).
DeviceHandle* SerialOpen(const char* name, std::uint32_t baud, std::uint32_t option,
                         SerialProfile profile);

// Kind 2 and kind 10 exchanges (ExchangeFn).
std::uint32_t SerialShortExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                  const std::uint8_t* cmd, std::uint32_t* respLen,
                                  std::span<std::uint8_t> resp);
std::uint32_t SerialLongExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                 const std::uint8_t* cmd, std::uint32_t* respLen,
                                 std::span<std::uint8_t> resp);

// Closes the port of a serial record: gives up its exclusivity, then closes the handle.
// True when the close succeeded. DeviceClose calls it for kinds 2 and 10.
bool SerialClosePort(platform::OsHandle port);

}  // namespace devicelink
