#pragma once
// The reader's side of every wire format the fronts speak: reading the host's request frames
// out of a receive buffer, and building answer frames (with the faults that touch framing).
//
// Serial, reader of kind 2 ("plain"), both directions the short frame
//   address, control, n, n data bytes, check (XOR of all before it)
// The host sends control 00 with a command; 12 81 00 93 is its request to repeat the last
// answer. The reader answers from the host's address with its status in the control byte
// (00, or 81 to ask for the command again).
//
// Serial, reader naming itself RAZOR EVI-R: long frames
//   address, n (2 bytes, high first, 1-512), data, check (XOR of all before it)
// answered from the address with its 4-bit halves swapped (12 -> 21), and start/end frames
//   02, n (2 bytes), data, check (XOR of the data only), 03
// answered the same way. A short host frame with control 00 reads as a long frame.
//
// TCP: a plain request is address, n (2 bytes, high first), command, check; an enveloped
// request is "Q705318" 00 5A 00 00 00, the plain frame's length (2 bytes, low first), the
// plain frame. Both are answered as: one byte (the request's address), m (2 bytes, high
// first), data and status word.
//
// vpcd: length (2 bytes, high first) and payload, both ways; a payload of one byte from vpcd
// is a control code.

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/reader_emulator/bytes.h"
#include "tools/reader_emulator/faults.h"

namespace emu {

struct Frame {
  enum class Status { kIncomplete, kComplete, kMalformed };
  enum class Form { kShort, kRepeatRequest, kLong, kStartEnd, kPlain, kEnvelope, kVpcd };
  Status status = Status::kIncomplete;
  Form form = Form::kShort;
  std::size_t size = 0;      // bytes the complete frame takes from the buffer
  std::uint8_t address = 0;  // the host's address byte (0x02 for start/end frames)
  std::uint8_t control = 0;  // short frames only
  Bytes data;                // the command (vpcd: the payload)
  std::string reason;        // why a frame is malformed
};

inline constexpr std::uint8_t kResendControl = 0x81;
inline constexpr std::uint8_t kStartByte = 0x02;
inline constexpr std::uint8_t kEndByte = 0x03;
inline constexpr std::size_t kMaxLongData = 512;
inline constexpr char kStationCode[] = "Q705318";

std::uint8_t SwapHalves(std::uint8_t address);

// Host frames, read from the start of `in`.
Frame ReadShortFrame(const Bytes& in);
Frame ReadRazorFrame(const Bytes& in);
Frame ReadPlainRequest(const Bytes& in);
Frame ReadEnvelopeRequest(const Bytes& in);
Frame ReadVpcdFrame(const Bytes& in);

// Answer frames. `d` supplies a wrong check byte and an inflated length field; the rest of a
// delivery (pieces, pauses, truncation) is applied when writing.
Bytes ShortFrame(std::uint8_t address, std::uint8_t control, const Bytes& data,
                 const Delivery& d = {});
Bytes LongFrame(std::uint8_t address, const Bytes& data, const Delivery& d = {});
Bytes StartEndFrame(const Bytes& data, const Delivery& d = {});
Bytes TcpAnswer(std::uint8_t first, const Bytes& answer, const Delivery& d = {});
Bytes VpcdFrame(const Bytes& payload, const Delivery& d = {});

// The request a host would send, for tests and tools that play the host.
Bytes PlainRequest(std::uint8_t address, const Bytes& command);
Bytes EnvelopeRequest(std::uint8_t address, const Bytes& command);

}  // namespace emu
