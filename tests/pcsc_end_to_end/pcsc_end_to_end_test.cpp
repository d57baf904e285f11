// The PC/SC transport through DeviceOpen / DeviceExchange / DeviceClose against a real pcscd:
// vpcd's first reader holds reader-emulator's card, its second reader stays empty.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/pcsc.h"
#include "devicelink/state.h"
#include "platform/pcsc.h"
#include "support/device_exchange.h"
#include "support/pcsc_testbed.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Result = testsupport::ExchangeResult;
using testsupport::Exchange;
using Lines = std::vector<std::string>;
using testsupport::PcscTestbed;

// Drives the PC/SC transport end to end through the device-link calls against a testbed that one
// fixture starts once per suite, with a card rules file written at suite setup. Before each test
// the fixture makes sure a card is in the first reader, resets the device-link state and collects
// every diagnostic line into `lines`. Tests open handles only through `Open`, so `TearDown` can
// close whatever is still open and then release the shared PC/SC context. Exchange results are
// checked by status word and data, mostly against the counting pattern built here, where byte i
// holds i modulo 256.
Bytes Counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

// READ BINARY of 8 bytes at offset 0; the tests expect the card to answer 00..07 with status 90
// 00.
const Bytes kReadBinary8 = {0x00, 0xB0, 0x00, 0x00, 0x08};

// An extended UPDATE BINARY: 00 D6 00 00, Lc 00 01 00, 256 data bytes (263 bytes).
Bytes ExtendedUpdateBinary() {
  // Header 00 D6 00 00, then an extended Lc of three bytes, 00 01 00 = 256; with the 256 data
  // bytes the command is 7 + 256 = 263 bytes.
  Bytes command = {0x00, 0xD6, 0x00, 0x00, 0x00, 0x01, 0x00};
  const Bytes data = Counting(256);
  command.insert(command.end(), data.begin(), data.end());
  return command;
}

// The card answers 12 34 90 00 only to the whole extended command.
std::string ExtendedUpdateRule() {
  std::string rule;
  char hex[4];
  for (std::uint8_t b : ExtendedUpdateBinary()) {
    // Each byte becomes two hex digits and a space; the 4-byte buffer leaves room for the
    // terminator.
    std::snprintf(hex, sizeof hex, "%02X ", b);
    rule += hex;
  }
  return rule + "-> 12 34 90 00\n";
}

class PcscEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps runs on the same machine from sharing one rules file.
    rules_ = "/tmp/readerdemo-pcsc-e2e-" + std::to_string(::getpid()) + ".rules";
    std::ofstream(rules_) << "80 6C -> 6C 10   # a wrong length, returned as it is\n"
                             "80 01 -> 90      # an answer of one byte\n"
                          << ExtendedUpdateRule();
    bed_ = new PcscTestbed;
    // The outcome is kept, not asserted, so each test's SetUp fails with the testbed's error
    // instead.
    started_ = bed_->Start(CardArgs());
  }
  static void TearDownTestSuite() {
    delete bed_;  // takes the card out and stops a daemon it started
    bed_ = nullptr;
    std::remove(rules_.c_str());
  }
  static std::vector<std::string> CardArgs() { return {"--rules", rules_}; }

  void SetUp() override {
    ASSERT_TRUE(started_) << bed_->Error();
    // A test that took the card out and failed before putting it back leaves the reader empty;
    // this puts a card with the same rules in again.
    if (!bed_->CardPresent()) {
      ASSERT_TRUE(bed_->InsertCard(CardArgs())) << bed_->Error();
    }
    devicelink::ResetState();
    // Installed after the reset, so each test starts with an empty `lines`.
    devicelink::GetState().pcsc.diagnostics = [this](std::string_view line) {
      lines.emplace_back(line);
    };
  }
  void TearDown() override {
    for (DeviceHandle* h : open_) DeviceClose(h);
    // A failed open keeps the context and the reader list for the next one: hand them back.
    devicelink::PcscRelease();
    devicelink::ResetState();
  }

  DeviceHandle* Open(const std::string& name) {
    DeviceHandle* h = DeviceOpen(name.c_str(), 0, 0);
    if (IsValidHandle(h)) open_.push_back(h);
    return h;
  }
  std::int32_t Close(DeviceHandle* h) {
    // Removed first so TearDown never closes this handle a second time.
    std::erase(open_, h);
    return DeviceClose(h);
  }
  static inline PcscTestbed* bed_ = nullptr;
  static inline bool started_ = false;
  static inline std::string rules_;
  Lines lines;
  std::vector<DeviceHandle*> open_;
};

TEST_F(PcscEndToEnd, TheCardsReaderOpensAtItsPlaceInTheListAndPrintsItsProtocol) {
  const std::string name = bed_->CcidName();
  // Here the line is printed to stdout instead, so the test sees exactly what an operator would.
  devicelink::GetState().pcsc.diagnostics = &devicelink::WriteLineToStdout;
  testing::internal::CaptureStdout();
  DeviceHandle* h = Open(name);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(IsValidHandle(h)) << name << " of " << ::testing::PrintToString(bed_->Readers());
  EXPECT_EQ(out, "Active protocol T1\n");
  EXPECT_EQ(h->kind, kKindPcsc);
  // 2 is the PC/SC protocol bit for T=1; the T=0 card later gives 1.
  EXPECT_EQ(h->activeProtocol, 2u);
  const Result r = Exchange(h, kReadBinary8);
  EXPECT_EQ(r.status, 0x9000u);
  EXPECT_EQ(r.data, Counting(8));
}

TEST_F(PcscEndToEnd, AnEmptyReaderFailsWithTheConnectLineAndANumberBeyondTheListSilently) {
  EXPECT_EQ(Open(bed_->CcidName(PcscTestbed::kEmptyReader)), kInvalidDeviceHandle);
  EXPECT_EQ(lines, Lines{"Failed SCardConnect\n"});

  const std::size_t listed = bed_->Readers().size();
  // Reader names carry a single digit, so with nine or more readers listed there is no name past
  // the list to try.
  ASSERT_LT(listed, 9u) << "pcscd lists nine readers or more: no number lies beyond its list";
  lines.clear();
  EXPECT_EQ(Open("ccid" + std::to_string(listed + 1)), kInvalidDeviceHandle);
  EXPECT_TRUE(lines.empty());
}

TEST_F(PcscEndToEnd, AnswersOfTheCard) {
  struct Case {
    const char* what;
    Bytes command;
    std::uint32_t status;
    Bytes data;
  };
  const Case cases[] = {
      // The card announces 16 bytes with 61 10; only GET RESPONSE 00 C0 00 00 10 fetches them
      // (another length would answer 6C 10).
      {"61 10 brings GET RESPONSE", {0x00, 0xCA, 0x00, 0x00, 0x10}, 0x9000, Counting(16)},
      // A GET RESPONSE after it would answer 69 85: nothing is announced.
      {"6C 10 comes back as it is", {0x80, 0x6C, 0x00, 0x00, 0x00}, 0x6C10, {}},
      {"one byte", {0x80, 0x01, 0x00, 0x00, 0x00}, 0x9999, {}},
      {"READ BINARY", {0x00, 0xB0, 0x00, 0x00, 0xFF}, 0x9000, Counting(255)},
  };
  DeviceHandle* h = Open(bed_->CcidName());
  ASSERT_TRUE(IsValidHandle(h));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Exchange(h, c.command);
    EXPECT_EQ(r.status, c.status);
    // Data is compared only when the status matched, so one wrong answer does not report twice.
    if (r.status == c.status) {
      EXPECT_EQ(r.data, c.data);
    }
  }
  // Only the open's protocol line appears: none of these answers, the 6C 10 one included, makes a
  // failure line.
  EXPECT_EQ(lines, Lines{"Active protocol T1\n"});
}

TEST_F(PcscEndToEnd, DeviceExchangeFullCarriesAnExtendedLengthCommandWhole) {
  DeviceHandle* h = Open(bed_->CcidName());
  ASSERT_TRUE(IsValidHandle(h));
  const Bytes command = ExtendedUpdateBinary();
  std::uint32_t respLen = 0;
  // The card's answer is 12 34 90 00, so 16 bytes are ample; the comparison below still clamps
  // respLen to the buffer.
  std::uint8_t resp[16] = {};
  EXPECT_EQ(DeviceExchangeFull(h, static_cast<std::uint32_t>(command.size()), command.data(),
                               &respLen, resp, sizeof resp),
            0x9000u);
  EXPECT_EQ(DeviceLastResultSource(), DEVICELINK_SOURCE_CARD);
  EXPECT_EQ(Bytes(resp, resp + std::min<std::uint32_t>(respLen, sizeof resp)), (Bytes{0x12, 0x34}));
  // DeviceExchange keeps handing the transport the low 8 bits of the length: 7 bytes, which
  // the card answers without the 12 34.
  EXPECT_EQ(Exchange(h, command).data, Bytes{});
}

TEST_F(PcscEndToEnd, ClosingOneOfTwoHandlesEndsTheOthersConnection) {
  DeviceHandle* first = Open(bed_->CcidName());
  DeviceHandle* second = Open(bed_->CcidName());
  ASSERT_TRUE(IsValidHandle(first) && IsValidHandle(second));
  EXPECT_EQ(Exchange(first, kReadBinary8).status, 0x9000u);
  EXPECT_EQ(Exchange(second, kReadBinary8).status, 0x9000u);

  EXPECT_EQ(Close(second), 0);
  lines.clear();
  // Closing the second handle ended the first one's connection too, so its transmit fails with the
  // invalid-handle code.
  EXPECT_EQ(Exchange(first, kReadBinary8).status, platform::kPcscInvalidHandle);
  EXPECT_EQ(lines, Lines{"Failed SCardTransmit\n"});

  lines.clear();
  EXPECT_EQ(Close(first), 0);  // no context left to release
  EXPECT_EQ(lines, Lines{"Failed SCardDisconnect\n"});

  // A new open works with a new context.
  DeviceHandle* again = Open(bed_->CcidName());
  ASSERT_TRUE(IsValidHandle(again));
  EXPECT_EQ(Exchange(again, kReadBinary8).status, 0x9000u);
}

TEST_F(PcscEndToEnd, ACardTakenOutGivesTheServicesCodeAndAT0CardWorksAfterIt) {
  DeviceHandle* h = Open(bed_->CcidName());
  ASSERT_TRUE(IsValidHandle(h));
  ASSERT_EQ(Exchange(h, kReadBinary8).status, 0x9000u);

  ASSERT_TRUE(bed_->RemoveCard()) << bed_->Error();
  lines.clear();
  EXPECT_EQ(Exchange(h, kReadBinary8).status, platform::kPcscRemovedCard);
  EXPECT_EQ(lines, Lines{"Failed SCardTransmit\n"});
  EXPECT_EQ(Close(h), 0);

  // A card that speaks only T=0 (its ATR lists no other protocol) is sent T=0 blocks.
  std::vector<std::string> t0Card = CardArgs();
  // The ATR is appended after the rules arguments, so the T=0 card answers by the same rules.
  t0Card.insert(t0Card.end(), {"--atr", "3B 00"});
  ASSERT_TRUE(bed_->InsertCard(t0Card)) << bed_->Error();
  lines.clear();
  DeviceHandle* t0 = Open(bed_->CcidName());
  ASSERT_TRUE(IsValidHandle(t0));
  EXPECT_EQ(lines, Lines{"Active protocol T0\n"});
  EXPECT_EQ(t0->activeProtocol, 1u);
  const Result r = Exchange(t0, {0x00, 0xCA, 0x00, 0x00, 0x04});
  EXPECT_EQ(r.status, 0x9000u);
  EXPECT_EQ(r.data, Counting(4));
  EXPECT_EQ(Close(t0), 0);
  // Puts the ordinary T=1 card back, because SetUp inserts one only when the reader is empty and
  // would keep this T=0 card otherwise.
  ASSERT_TRUE(bed_->InsertCard(CardArgs())) << bed_->Error();
}

}  // namespace
