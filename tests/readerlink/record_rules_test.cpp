// The rules a recording holds, in-process over transports that answer what the test says:
// only the card's answers become rules (the library's own failure values stay comments, by
// transport kind), and the rules come out in an order in which the emulator, taking the
// first rule that matches, gives every recorded command its own answers back. Also the
// limits and texts a mutation run found unguarded: the 255-byte APDU limit and the address
// of a com6 reader, most significant byte first.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "devicelink/result_source.h"
#include "devicelink/state.h"
#include "devicelink/transport.h"
#include "support/temp_folder.h"
#include "tools/reader_emulator/card.h"
#include "tools/readerlink/names.h"
#include "tools/readerlink/session.h"

namespace readerlink {
namespace {

struct Scripted {
  std::uint32_t status;
  Bytes data;
  bool fromCard = true;  // a status word the card answered, not a value of the library's own
};

// What the fake transport answers, one entry per exchange, and the kind its opens make.
std::vector<Scripted> script;
std::size_t next = 0;
std::uint8_t openedKind = kKindNetworkEnveloped;

DeviceHandle* FakeRecord() {
  DeviceHandle* handle = devicelink::NewDeviceHandle();
  handle->kind = openedKind;
  return handle;
}
DeviceHandle* FakeTcpOpen(const char*, std::uint32_t, std::uint8_t, std::uint8_t) { return FakeRecord(); }
DeviceHandle* FakePcscOpen(const char*, std::uint32_t, std::uint32_t) { return FakeRecord(); }
std::int32_t FakeClose(DeviceHandle*) { return 0; }
std::int32_t FakeRelease() { return 0; }
std::uint32_t FakeExchange(DeviceHandle*, std::uint32_t, const std::uint8_t*, std::uint32_t* respLen,
                           std::span<std::uint8_t> resp) {
  const Scripted& s = script.at(next++);
  std::copy(s.data.begin(), s.data.end(), resp.begin());
  *respLen = static_cast<std::uint32_t>(s.data.size());
  return s.fromCard ? devicelink::FromCard(s.status) : s.status;
}

class RecordRules : public ::testing::Test {
 protected:
  void SetUp() override {
    devicelink::ResetState();
    auto& t = devicelink::GetState().transports;
    t.tcpOpen = &FakeTcpOpen;
    t.tcpEnvelopedExchange = &FakeExchange;
    t.tcpClose = &FakeClose;
    t.pcscOpen = &FakePcscOpen;
    t.pcscExchange = &FakeExchange;
    t.pcscDisconnect = &FakeClose;
    t.pcscRelease = &FakeRelease;
  }
  void TearDown() override { devicelink::ResetState(); }

  // Records `commands` on a reader of `kind` answering `answers`; the recording's text.
  std::string Record(std::uint8_t kind, const std::vector<Bytes>& commands,
                     std::vector<Scripted> answers) {
    openedKind = kind;
    script = std::move(answers);
    next = 0;
    SessionOptions options;
    options.name = kind == kKindPcsc ? "ccid1" : "ip127.0.0.1";
    options.param = 4100;
    options.recordFile = tmp.path() + "/session.rules";
    std::FILE* sink = std::fopen("/dev/null", "w");
    {
      Session session(options, sink, sink);
      EXPECT_TRUE(session.Open());
      for (const Bytes& command : commands) session.Exchange(command);
      session.Finish();
    }
    std::fclose(sink);
    std::ifstream in(options.recordFile);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  testsupport::TempFolder tmp;
};

TEST_F(RecordRules, OnlyTheCardsAnswersBecomeRules) {
  const Bytes read = {0x00, 0xB0, 0x00, 0x00, 0x02};
  struct Case {
    std::uint8_t kind;
    std::uint32_t status;
    bool fromCard;
    std::string line;  // what the recording holds for the exchange
  } cases[] = {
      {kKindNetworkEnveloped, 0xFFFF, false, "# not recorded: 00 B0 00 00 02: 0xFFFF: "},
      {kKindNetworkEnveloped, 0x6FF0, false, "# not recorded: 00 B0 00 00 02: 0x6FF0: "},
      {kKindPcsc, 0x80100069, false, "# not recorded: 00 B0 00 00 02: 0x80100069: "},
      // A card may answer 6F F0 itself.
      {kKindPcsc, 0x6FF0, true, "\n00 B0 00 00 02 -> 6F F0\n"},
      {kKindNetworkEnveloped, 0x6A82, true, "\n00 B0 00 00 02 -> 6A 82\n"},
  };
  for (const Case& c : cases) {
    const std::string text = Record(c.kind, {read}, {{c.status, {}, c.fromCard}});
    EXPECT_NE(text.find(c.line), std::string::npos) << std::hex << c.status << "\n" << text;
    if (c.line[0] == '#') {
      EXPECT_EQ(text.find("\n00 B0 00 00 02 ->"), std::string::npos) << text;
    }
  }
}

TEST_F(RecordRules, TheEmulatorGivesEveryRecordedCommandItsOwnAnswers) {
  // Shorter commands first, each a prefix of a later one.
  const std::vector<Bytes> commands = {
      {0x00, 0xB0}, {0x00, 0xB0, 0x00, 0x00}, {0x00, 0xB0, 0x00, 0x00, 0x02}, {0x00, 0xB0, 0x00, 0x00}};
  const std::string text = Record(kKindNetworkEnveloped, commands,
                                  {{0x6B00, {}}, {0x9000, {0x01}}, {0x9000, {0x02, 0x03}}, {0x6282, {0x04}}});
  std::vector<emu::Rule> rules;
  std::string error;
  ASSERT_TRUE(emu::ParseRules(text, &rules, &error)) << error << "\n" << text;
  emu::Card card("X", rules, true);
  const std::vector<std::string> answers = {"6B 00", "01 90 00", "02 03 90 00", "04 62 82"};
  for (std::size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(emu::ToHex(card.Respond(commands[i])), answers[i]) << emu::ToHex(commands[i]) << "\n" << text;
  }
}

TEST(ReaderlinkLimits, AnApduOf255BytesIsTakenAnd256Refused) {
  // 00 D6 00 00 Lc and Lc data bytes: 5 + 250 = 255 bytes; one more data byte with Lc 251
  // is 256.
  const std::string longest = "00D60000FA" + std::string(2 * 250, 'A');
  const std::string tooLong = "00D60000FB" + std::string(2 * 251, 'A');
  std::string error;
  const auto taken = ParseApdu(longest, &error);
  ASSERT_TRUE(taken) << error;
  EXPECT_EQ(taken->size(), 255u);
  EXPECT_FALSE(ParseApdu(tooLong, &error));
  EXPECT_EQ(error, "256 bytes; a command has at most 255");
  // --raw leaves the length to the transport.
  EXPECT_TRUE(ParseApdu(tooLong, &error, true)) << error;
}

TEST(ReaderlinkNames, AComSixAddressIsPrintedMostSignificantByteFirst) {
  EXPECT_EQ(DescribeOpen("com6", 0x0A000107, 0),
            "network reader 10.0.1.7:9500, plain frames (address from --param)");
  EXPECT_EQ(DescribeOpened(kKindNetworkPlain, "com6", 0xC0A80305, 0),
            "kind 14, network reader with plain frames: network reader 192.168.3.5:9500, plain "
            "frames (address from --param)");
}

}  // namespace
}  // namespace readerlink
