/*
 * Parses host request frames from the front of a receive buffer and builds answer frames. Each
 * reader returns kIncomplete (a default Frame) while bytes are still missing. It returns
 * kMalformed with a reason once the bytes seen cannot form a valid frame, and otherwise the
 * payload and the number of bytes to drop from the buffer. The builders apply only the length and
 * check parts of a Delivery: extraLength inflates the length field without adding data, and
 * badCheck inverts the check byte.
 */
#include "tools/reader_emulator/framing.h"

#include <algorithm>
#include <cstring>

namespace emu {
namespace {

// Upper limit for the command in a TCP request's two-byte length field.
constexpr std::size_t kMaxRequestData = 4096;
constexpr std::size_t kEnvelopeHeader = 14;
constexpr std::uint8_t kEnvelopeFixed[] = {0x00, 0x5A, 0x00, 0x00, 0x00};

Frame Malformed(std::string reason) {
  Frame f;
  f.status = Frame::Status::kMalformed;
  f.reason = std::move(reason);
  return f;
}

std::size_t Big16(const Bytes& in, std::size_t at) {
  return static_cast<std::size_t>(in[at]) << 8 | in[at + 1];
}

void PutBig16(Bytes& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// address, n (2 bytes), data, check over everything before it.
Frame ReadLongLayout(const Bytes& in, std::size_t maxData, Frame::Form form) {
  // The check is the XOR of address, both length bytes and data, compared with the byte after the
  // data. For example, 12 00 01 A4 needs check B7, and the frame takes 5 bytes.
  if (in.size() < 3) return {};
  const std::size_t n = Big16(in, 1);
  if (n > maxData) return Malformed("length " + std::to_string(n) + " is too large");
  if (in.size() < 4 + n) return {};
  if (XorOf(in.data(), in.data() + 3 + n) != in[3 + n]) return Malformed("wrong check byte");
  Frame f;
  f.status = Frame::Status::kComplete;
  f.form = form;
  f.size = 4 + n;
  f.address = in[0];
  f.data.assign(in.begin() + 3, in.begin() + static_cast<std::ptrdiff_t>(3 + n));
  return f;
}

void Finish(Bytes& frame, std::uint8_t check, const Delivery& d) {
  // Inverting all bits always gives a mismatch: check 93 goes out as 6C.
  frame.push_back(d.badCheck ? static_cast<std::uint8_t>(check ^ 0xFF) : check);
}

}  // namespace

std::uint8_t SwapHalves(std::uint8_t address) {
  return static_cast<std::uint8_t>((address & 0x0F) << 4 | address >> 4);
}

Frame ReadShortFrame(const Bytes& in) {
  if (in.size() < 3) return {};
  // The single length byte keeps n at 255 or less, so no length is rejected here.
  const std::size_t n = in[2];
  if (in.size() < 4 + n) return {};
  if (XorOf(in.data(), in.data() + 3 + n) != in[3 + n]) return Malformed("wrong check byte");
  Frame f;
  f.status = Frame::Status::kComplete;
  // 12 81 00 93 is a repeat request: control 81, no data, and 12^81^00 = 93. Control 81 with data
  // still reads as an ordinary short frame.
  f.form = in[1] == kResendControl && n == 0 ? Frame::Form::kRepeatRequest : Frame::Form::kShort;
  f.size = 4 + n;
  f.address = in[0];
  f.control = in[1];
  f.data.assign(in.begin() + 3, in.begin() + static_cast<std::ptrdiff_t>(3 + n));
  return f;
}

Frame ReadRazorFrame(const Bytes& in) {
  if (in.empty()) return {};
  if (in[0] == kStartByte) {
    if (in.size() < 3) return {};
    const std::size_t n = Big16(in, 1);
    if (n == 0 || n > kMaxLongData)
      return Malformed("length " + std::to_string(n) + " out of range");
    // Five bytes beyond the data: start byte, two length bytes, check and end byte; the check
    // covers the data alone.
    if (in.size() < 5 + n) return {};
    if (XorOf(in.data() + 3, in.data() + 3 + n) != in[3 + n]) return Malformed("wrong check byte");
    Frame f;
    f.status = Frame::Status::kComplete;
    f.form = Frame::Form::kStartEnd;
    f.size = 5 + n;
    f.address = kStartByte;
    f.data.assign(in.begin() + 3, in.begin() + static_cast<std::ptrdiff_t>(3 + n));
    return f;
  }
  // The repeat request of a kind-2 host: as a long frame its length would be out of range.
  if (in.size() >= 3 && in[1] == kResendControl && in[2] == 0x00) return ReadShortFrame(in);
  // A short host frame with control 00 has the layout of a long frame, since address, 00, n reads
  // as a two-byte length n.
  Frame f = ReadLongLayout(in, kMaxLongData, Frame::Form::kLong);
  if (f.status == Frame::Status::kComplete && f.data.empty()) return Malformed("empty long frame");
  return f;
}

Frame ReadPlainRequest(const Bytes& in) {
  return ReadLongLayout(in, kMaxRequestData, Frame::Form::kPlain);
}

Frame ReadEnvelopeRequest(const Bytes& in) {
  // Compares only the header bytes received so far, so a buffer that already differs from the
  // station code and fixed bytes is rejected without waiting for the rest.
  const std::size_t have = std::min(in.size(), kEnvelopeHeader - 2);
  Bytes expected(kStationCode, kStationCode + 7);
  expected.insert(expected.end(), std::begin(kEnvelopeFixed), std::end(kEnvelopeFixed));
  if (!std::equal(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(have), expected.begin())) {
    return Malformed("not an enveloped request (station code and fixed bytes)");
  }
  if (in.size() < kEnvelopeHeader) return {};
  // The plain frame's length comes low byte first, unlike the high-first length inside that frame.
  const std::size_t inner = static_cast<std::size_t>(in[13]) << 8 | in[12];
  // Four is the smallest plain frame: address, two length bytes and check.
  if (inner < 4) return Malformed("envelope length " + std::to_string(inner) + " too small");
  if (in.size() < kEnvelopeHeader + 3) return {};
  const Bytes rest(in.begin() + kEnvelopeHeader, in.end());
  Frame f = ReadPlainRequest(rest);
  if (f.status != Frame::Status::kComplete) return f;
  // The envelope's length must equal exactly the bytes the inner frame takes; any mismatch makes
  // the request malformed.
  if (f.size != inner) {
    return Malformed("envelope length " + std::to_string(inner) + " but the frame takes " +
                     std::to_string(f.size));
  }
  f.form = Frame::Form::kEnvelope;
  f.size += kEnvelopeHeader;
  return f;
}

Frame ReadVpcdFrame(const Bytes& in) {
  if (in.size() < 2) return {};
  const std::size_t n = Big16(in, 0);
  // A vpcd frame is never malformed: it has no check byte, and any two-byte length is accepted.
  if (in.size() < 2 + n) return {};
  Frame f;
  f.status = Frame::Status::kComplete;
  f.form = Frame::Form::kVpcd;
  f.size = 2 + n;
  f.data.assign(in.begin() + 2, in.begin() + static_cast<std::ptrdiff_t>(2 + n));
  return f;
}

Bytes ShortFrame(std::uint8_t address, std::uint8_t control, const Bytes& data, const Delivery& d) {
  // The one-byte length field caps the inflated count at 255. The data are written unchanged, and
  // the check covers the capped length.
  const std::size_t n =
      std::min<std::size_t>(data.size() + static_cast<std::size_t>(d.extraLength), 255);
  Bytes frame{address, control, static_cast<std::uint8_t>(n)};
  frame.insert(frame.end(), data.begin(), data.end());
  Finish(frame, XorOf(frame), d);
  return frame;
}

Bytes LongFrame(std::uint8_t address, const Bytes& data, const Delivery& d) {
  Bytes frame{address};
  PutBig16(frame,
           std::min<std::size_t>(data.size() + static_cast<std::size_t>(d.extraLength), 0xFFFF));
  frame.insert(frame.end(), data.begin(), data.end());
  Finish(frame, XorOf(frame), d);
  return frame;
}

Bytes StartEndFrame(const Bytes& data, const Delivery& d) {
  Bytes frame{kStartByte};
  PutBig16(frame,
           std::min<std::size_t>(data.size() + static_cast<std::size_t>(d.extraLength), 0xFFFF));
  frame.insert(frame.end(), data.begin(), data.end());
  // The check covers the data alone, as ReadRazorFrame checks it, and the end byte follows it.
  Finish(frame, XorOf(data), d);
  frame.push_back(kEndByte);
  return frame;
}

Bytes TcpAnswer(std::uint8_t first, const Bytes& answer, const Delivery& d) {
  // TCP and vpcd answers have no check byte, so badCheck has no effect on them.
  Bytes frame{first};
  PutBig16(frame,
           std::min<std::size_t>(answer.size() + static_cast<std::size_t>(d.extraLength), 0xFFFF));
  frame.insert(frame.end(), answer.begin(), answer.end());
  return frame;
}

Bytes VpcdFrame(const Bytes& payload, const Delivery& d) {
  Bytes frame;
  PutBig16(frame,
           std::min<std::size_t>(payload.size() + static_cast<std::size_t>(d.extraLength), 0xFFFF));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

Bytes PlainRequest(std::uint8_t address, const Bytes& command) {
  Bytes frame{address};
  PutBig16(frame, command.size());
  frame.insert(frame.end(), command.begin(), command.end());
  frame.push_back(XorOf(frame));
  return frame;
}

Bytes EnvelopeRequest(std::uint8_t address, const Bytes& command) {
  const Bytes plain = PlainRequest(address, command);
  Bytes frame(kStationCode, kStationCode + 7);
  frame.insert(frame.end(), std::begin(kEnvelopeFixed), std::end(kEnvelopeFixed));
  // The length goes low byte first, followed by the plain frame, which is the layout
  // ReadEnvelopeRequest expects.
  frame.push_back(static_cast<std::uint8_t>(plain.size() & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(plain.size() >> 8 & 0xFF));
  frame.insert(frame.end(), plain.begin(), plain.end());
  return frame;
}

}  // namespace emu
