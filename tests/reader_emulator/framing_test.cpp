// The wire formats seen from the reader's side, on the byte strings a host really sends.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/reader_emulator/framing.h"
#include "wire.h"

namespace {

using emu::Bytes;
using emu::Frame;
using emutest::Hex;

// Reads `wire` with `read` and describes the outcome as "form address: data" or the status.
std::string Describe(Frame (*read)(const Bytes&), const std::string& wire) {
  // The Frame carries a status, the form, the address, the data, and in size the number of input
  // bytes it consumed.
  const Frame f = read(Hex(wire));
  if (f.status == Frame::Status::kIncomplete) return "incomplete";
  if (f.status == Frame::Status::kMalformed) return "malformed";
  // Names are indexed by the numeric value of f.form, so their order has to follow that
  // enumeration.
  static const char* kForms[] = {"short", "repeat",   "long", "startend",
                                 "plain", "envelope", "vpcd"};
  const Bytes whole = Hex(wire);
  // Consumed bytes can never exceed the input. A shorter size is shown as " +n", the n bytes left
  // over for the next frame.
  EXPECT_LE(f.size, whole.size());
  return std::string(kForms[static_cast<int>(f.form)]) + " " +
         emu::ToHex(Bytes{f.address}) + ": " + emu::ToHex(f.data) +
         (f.size < whole.size() ? " +" + std::to_string(whole.size() - f.size) : "");
}

// In a short frame the check byte is the XOR of every byte before it: 12^05^B0^04 = A3, so A4 is
// malformed. A repeat request is 12 81 00 with check 12^81 = 93. In a start/end frame only the
// data is checked: 00^B0^04 = B4. The envelope's 00 00 00 09 is the 9-byte length of the frame
// inside it, so 0A is malformed. A vpcd frame is a two-byte length followed by the payload.
TEST(FramingTest, HostFramesAsTheReaderReadsThem) {
  struct Case {
    Frame (*read)(const Bytes&);
    const char* wire;
    const char* expected;
  };
  const std::vector<Case> cases = {
      // Serial, kind-2 reader.
      {emu::ReadShortFrame, "12 00 05 00 B0 00 00 04 A3", "short 12: 00 B0 00 00 04"},
      {emu::ReadShortFrame, "12 00 06 80 17 00 43 01 17 D6", "short 12: 80 17 00 43 01 17"},
      {emu::ReadShortFrame, "12 81 00 93", "repeat 12: "},
      {emu::ReadShortFrame, "12 00 05 00 B0 00 00 04 A3 12", "short 12: 00 B0 00 00 04 +1"},
      {emu::ReadShortFrame, "12 00 05 00 B0 00 00 04", "incomplete"},
      {emu::ReadShortFrame, "12 00 05 00 B0 00 00 04 A4", "malformed"},
      // Serial, reader naming itself RAZOR EVI-R: a short frame with control 00 is a long
      // frame; 02 starts a start/end frame (check over the data only).
      {emu::ReadRazorFrame, "12 00 05 00 19 00 00 00 0E", "long 12: 00 19 00 00 00"},
      {emu::ReadRazorFrame, "02 00 05 00 B0 00 00 04 B4 03", "startend 02: 00 B0 00 00 04"},
      {emu::ReadRazorFrame, "02 00 05 00 B0 00 00 04 B4", "incomplete"},
      {emu::ReadRazorFrame, "02 00 05 00 B0 00 00 04 A3 03", "malformed"},
      {emu::ReadRazorFrame, "12 81 00 93", "repeat 12: "},
      {emu::ReadRazorFrame, "12 02 01", "malformed"},  // 513 bytes
      {emu::ReadRazorFrame, "12 00 00 12", "malformed"},
      // TCP.
      {emu::ReadPlainRequest, "12 00 05 00 B0 00 00 04 A3", "plain 12: 00 B0 00 00 04"},
      {emu::ReadEnvelopeRequest,
       "51 37 30 35 33 31 38 00 5A 00 00 00 09 00 12 00 05 00 B0 00 00 04 A3",
       "envelope 12: 00 B0 00 00 04"},
      {emu::ReadEnvelopeRequest, "51 37 30 35", "incomplete"},
      {emu::ReadEnvelopeRequest, "12 00 05 00 B0 00 00 04 A3", "malformed"},
      {emu::ReadEnvelopeRequest,
       "51 37 30 35 33 31 38 00 5A 00 00 00 0A 00 12 00 05 00 B0 00 00 04 A3",
       "malformed"},  // the envelope's length disagrees with the frame
      // vpcd: a control byte and an APDU.
      {emu::ReadVpcdFrame, "00 01 04", "vpcd 00: 04"},
      {emu::ReadVpcdFrame, "00 05 00 B0 00 00 04 00 01", "vpcd 00: 00 B0 00 00 04 +2"},
      {emu::ReadVpcdFrame, "00 05 00 B0", "incomplete"},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(c.read, c.wire), c.expected) << c.wire;
}

// The bad check is the complement of the right one: 12^02^90 = 80, and 7F is sent instead. A long
// frame has a two-byte length, and its check here is 21^04^01^02^90 = B6. With extraLength 3 the
// length field says 5 while only 2 bytes follow. TCP answers carry no check byte. A start/end
// frame ends with 03 after the data-only check.
TEST(FramingTest, AnswerFramesAsTheHostReadsThem) {
  emu::Delivery bad;
  bad.badCheck = true;
  emu::Delivery longer;
  longer.extraLength = 3;
  const std::vector<std::pair<Bytes, const char*>> cases = {
      {emu::ShortFrame(0x12, 0x00, Hex("01 02 90 00")), "12 00 04 01 02 90 00 85"},
      {emu::ShortFrame(0x12, 0x6D, {}), "12 6D 00 7F"},
      {emu::ShortFrame(0x12, emu::kResendControl, {}), "12 81 00 93"},
      {emu::ShortFrame(0x12, 0x00, Hex("90 00"), bad), "12 00 02 90 00 7F"},
      {emu::LongFrame(emu::SwapHalves(0x12), Hex("01 02 90 00")), "21 00 04 01 02 90 00 B6"},
      {emu::LongFrame(0x21, Hex("90 00"), longer), "21 00 05 90 00 B4"},
      {emu::StartEndFrame(Hex("01 02 90 00")), "02 00 04 01 02 90 00 93 03"},
      {emu::TcpAnswer(0x00, Hex("01 02 90 00")), "00 00 04 01 02 90 00"},
      {emu::TcpAnswer(0x00, Hex("6A 82")), "00 00 02 6A 82"},
      {emu::TcpAnswer(0x12, Hex("90 00"), longer), "12 00 05 90 00"},
      {emu::VpcdFrame(Hex("3B 80 80 01 01")), "00 05 3B 80 80 01 01"},
  };
  for (const auto& [frame, expected] : cases) EXPECT_EQ(emu::ToHex(frame), expected);
}

// The plain request is the same as a short frame. The envelope is 23 bytes: a 14-byte header
// followed by the 9-byte plain frame.
TEST(FramingTest, HostRequestBuildersMatchTheWire) {
  EXPECT_EQ(emu::ToHex(emu::PlainRequest(0x12, Hex("00 B0 00 00 04"))),
            "12 00 05 00 B0 00 00 04 A3");
  const Bytes envelope = emu::EnvelopeRequest(0x12, Hex("00 B0 00 00 04"));
  EXPECT_EQ(envelope.size(), 23u);
  EXPECT_EQ(emu::ToHex(envelope),
            "51 37 30 35 33 31 38 00 5A 00 00 00 09 00 12 00 05 00 B0 00 00 04 A3");
}

}  // namespace
