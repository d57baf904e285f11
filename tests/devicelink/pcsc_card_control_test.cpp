// Card control of PC/SC handles over the simulated PC/SC service: the ATR, the warm and cold
// card reset with the protocol that follows it, the automatic GET RESPONSE switch, and the
// trace of every transmission.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/state.h"
#include "devicelink/trace.h"
#include "platform/sim/pcsc.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::PcscInitialization;

// The reader's answer to reset from SetUp, which pairs it with T=1. The reset test swaps in kAtrT0
// with T=0, so the ATR read back shows whether the reconnect picked up the card's new answer.
const Bytes kAtrT1 = {0x3B, 0x80, 0x80, 0x01, 0x01};
const Bytes kAtrT0 = {0x3B, 0x02, 0x14, 0x50};
// READ BINARY with Le 0x10. The simulated card answers it with 90 00 unless a test queues other
// answers.
const Bytes kReadBinary = {0x00, 0xB0, 0x00, 0x00, 0x10};

class PcscCardControl : public ::testing::Test {
 protected:
  // ResetState comes first so nothing from an earlier test survives. The null diagnostics sink
  // keeps protocol and failure lines out of the output. The one reader gets index id, which the
  // tests pass to service.Reader to change its card.
  void SetUp() override {
    devicelink::ResetState();
    devicelink::GetState().platform.pcsc = &service;
    devicelink::GetState().pcsc.diagnostics = nullptr;
    platform::sim::SimPcscReader reader;
    reader.name = "Reader A";
    reader.atr = kAtrT1;
    reader.protocol = platform::kPcscProtocolT1;
    id = service.AddReader(std::move(reader));
  }
  void TearDown() override {
    // Handles are closed before ResetState, while the library still points at this fixture's
    // service.
    for (DeviceHandle* h : open_) DeviceClose(h);
    devicelink::ResetState();
  }
  DeviceHandle* Open() {
    // ccid1 names the first reader in the service's list. Only valid handles are kept for TearDown
    // to close.
    DeviceHandle* h = DeviceOpen("ccid1", 0, 0);
    if (IsValidHandle(h)) open_.push_back(h);
    return h;
  }
  // length starts at 99 so a call that leaves it unwritten is noticed. On a nonzero result the
  // vector is emptied, so a failure never compares equal to an ATR. capacity lets a test offer a
  // buffer smaller than the ATR.
  Bytes Atr(DeviceHandle* h, std::int32_t* result = nullptr, std::size_t capacity = 33) {
    Bytes atr(capacity);
    std::size_t length = 99;
    const std::int32_t r = DeviceCardAtr(h, atr.data(), atr.size(), &length);
    if (result != nullptr) *result = r;
    atr.resize(r == 0 ? length : 0);
    return atr;
  }
  // Returns the status word as a number, 0x9000 for 90 00. data receives only the bytes before the
  // status word, length of them copied from the 1024-byte buffer.
  std::uint32_t Exchange(DeviceHandle* h, const Bytes& cmd, Bytes* data = nullptr) {
    Bytes resp(1024);
    std::uint32_t length = 0;
    const std::uint32_t status = DeviceExchangeFull(h, static_cast<std::uint32_t>(cmd.size()),
                                                    cmd.data(), &length, resp.data(), resp.size());
    if (data != nullptr) data->assign(resp.begin(), resp.begin() + length);
    return status;
  }

  platform::sim::SimPcsc service;
  int id = 0;
  std::vector<DeviceHandle*> open_;
};

TEST_F(PcscCardControl, ResetReconnectsWarmOrColdAndFollowsTheNewProtocol) {
  DeviceHandle* h = Open();
  ASSERT_TRUE(IsValidHandle(h));
  EXPECT_EQ(Atr(h), kAtrT1);
  // 2 is the value of kPcscProtocolT1, the protocol the reader was given; the connect recorded it
  // in the handle.
  EXPECT_EQ(h->activeProtocol, 2u);

  // The card answers the reset differently and now speaks T=0.
  service.Reader(id).atr = kAtrT0;
  service.Reader(id).protocol = platform::kPcscProtocolT0;
  // false asks for the warm reset, which the service records as kReset in the list checked below.
  // The reconnect adopts T=0, value 1, and the next transmission uses the T=0 control block.
  EXPECT_EQ(DeviceResetCard(h, false), 0);
  EXPECT_EQ(h->activeProtocol, 1u);
  EXPECT_EQ(Atr(h), kAtrT0);
  EXPECT_EQ(Exchange(h, kReadBinary), 0x9000u);
  EXPECT_EQ(service.Reader(id).pcis.back(), platform::PcscPci::kT0);

  // true asks for the cold reset, kUnpower. The reconnect is shared and offers T=0 and T=1
  // together, so the card may settle on either.
  EXPECT_EQ(DeviceResetCard(h, true), 0);
  EXPECT_EQ(service.initializations,
            (std::vector<PcscInitialization>{PcscInitialization::kReset, PcscInitialization::kUnpower}));
  EXPECT_EQ(service.shares.back(), platform::PcscShare::kShared);
  EXPECT_EQ(service.offered.back(), platform::kPcscProtocolT0 | platform::kPcscProtocolT1);
}

TEST_F(PcscCardControl, AResetIsSeenByTheOtherConnectionsToTheCard) {
  DeviceHandle* first = Open();
  DeviceHandle* second = Open();
  ASSERT_TRUE(IsValidHandle(first) && IsValidHandle(second));
  // A reset through one connection is seen by the other connection to the card. first works at
  // once, while second's next transmission reports kPcscResetCard instead of reaching the card.
  EXPECT_EQ(DeviceResetCard(first, false), 0);
  EXPECT_EQ(Exchange(first, kReadBinary), 0x9000u);
  EXPECT_EQ(Exchange(second, kReadBinary), platform::kPcscResetCard);
  // The other application reconnects (here: resets again) and reaches the card.
  EXPECT_EQ(DeviceResetCard(second, false), 0);
  EXPECT_EQ(Exchange(second, kReadBinary), 0x9000u);
  // second's reset in turn invalidates first, which now gets the reset code.
  EXPECT_EQ(Exchange(first, kReadBinary), platform::kPcscResetCard);
}

TEST_F(PcscCardControl, FailuresAndHandlesOfOtherKinds) {
  DeviceHandle* h = Open();
  ASSERT_TRUE(IsValidHandle(h));
  std::int32_t result = 0;
  // A 3-byte buffer cannot hold the 5-byte kAtrT1, so the call fails with the service's
  // insufficient-buffer code and Atr returns nothing.
  EXPECT_TRUE(Atr(h, &result, 3).empty());
  EXPECT_EQ(static_cast<std::uint32_t>(result), platform::kPcscInsufficientBuffer);

  // With the card taken out, the status query fails with the removed-card code and the reconnect
  // with no-smartcard. Each time DeviceLastError names the failing call and the code.
  service.RemoveCard(id);
  Atr(h, &result);
  EXPECT_EQ(static_cast<std::uint32_t>(result), platform::kPcscRemovedCard);
  EXPECT_STREQ(DeviceLastError(), "SCardStatus: SCARD_W_REMOVED_CARD");
  EXPECT_EQ(static_cast<std::uint32_t>(DeviceResetCard(h, false)), platform::kPcscNoSmartcard);
  EXPECT_STREQ(DeviceLastError(), "SCardReconnect: SCARD_E_NO_SMARTCARD");
  // The card put back is reached again by a reset, with no new open.
  service.InsertCard(id);
  // Success clears the last error to an empty string, and the same handle reaches the card again.
  EXPECT_EQ(DeviceResetCard(h, false), 0);
  EXPECT_STREQ(DeviceLastError(), "");
  EXPECT_EQ(Atr(h), kAtrT1);

  // A handle of another kind is refused with -1, and length, preset to 7, is set to 0. The invalid
  // handle, a null handle and a null length pointer each give -1 too.
  DeviceHandle other;
  other.kind = kKindNetworkEnveloped;
  std::size_t length = 7;
  std::uint8_t atr[33];
  EXPECT_EQ(DeviceCardAtr(&other, atr, sizeof atr, &length), -1);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(DeviceResetCard(&other, true), -1);
  EXPECT_STREQ(DeviceLastError(), "not a PC/SC reader: card control needs a ccid handle");
  EXPECT_EQ(DeviceResetCard(kInvalidDeviceHandle, false), -1);
  EXPECT_EQ(DeviceCardAtr(nullptr, atr, sizeof atr, &length), -1);
  EXPECT_EQ(DeviceCardAtr(h, atr, sizeof atr, nullptr), -1);
}

// One trace event as the test keeps it. The bytes are copied into a vector of its own, and the
// defaulted == lets whole traces be compared.
struct Traced {
  devicelink::TraceDirection direction;
  std::string transport;
  Bytes bytes;
  bool operator==(const Traced&) const = default;
};

// Trace hook: context is the vector handed to SetTraceHook alongside it.
void Collect(void* context, const devicelink::TraceEvent& event) {
  static_cast<std::vector<Traced>*>(context)->push_back(
      {event.direction, event.transport, Bytes(event.bytes.begin(), event.bytes.end())});
}

TEST_F(PcscCardControl, GetResponseIsAutomaticUnlessSwitchedOffAndEveryTransmissionIsTraced) {
  using devicelink::TraceDirection;
  DeviceHandle* h = Open();
  ASSERT_TRUE(IsValidHandle(h));
  std::vector<Traced> trace;
  devicelink::SetTraceHook(&Collect, &trace);
  // Le 02 repeats the count the card announced in 61 02.
  const Bytes getResponse = {0x00, 0xC0, 0x00, 0x00, 0x02};
  platform::sim::SimPcscReader& card = service.Reader(id);

  // answers are used in order. 61 02 answers the READ BINARY, which makes the library send GET
  // RESPONSE, and AB CD 90 00 answers that. The caller sees only the final data and status, while
  // the trace holds all four transmissions, each tagged pcsc.
  card.answers = {{0x61, 0x02}, {0xAB, 0xCD, 0x90, 0x00}};
  Bytes data;
  EXPECT_EQ(Exchange(h, kReadBinary, &data), 0x9000u);
  EXPECT_EQ(data, (Bytes{0xAB, 0xCD}));
  EXPECT_EQ(trace, (std::vector<Traced>{{TraceDirection::kToReader, "pcsc", kReadBinary},
                                        {TraceDirection::kFromReader, "pcsc", {0x61, 0x02}},
                                        {TraceDirection::kToReader, "pcsc", getResponse},
                                        {TraceDirection::kFromReader, "pcsc", {0xAB, 0xCD, 0x90, 0x00}}}));

  // Switched off, 61 02 reaches the caller, who sends GET RESPONSE as a command of its own.
  DeviceSetAutoGetResponse(false);
  // received is cleared so only this exchange's commands are compared.
  card.received.clear();
  card.answers = {{0x61, 0x02}, {0xAB, 0xCD, 0x90, 0x00}};
  // DeviceSetAutoGetResponse takes no handle. With it off, the answer 61 02 is the result itself,
  // 0x6102 with no data, and the card receives nothing but the READ BINARY.
  EXPECT_EQ(Exchange(h, kReadBinary, &data), 0x6102u);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(card.received, std::vector<Bytes>{kReadBinary});
  EXPECT_EQ(Exchange(h, getResponse, &data), 0x9000u);
  EXPECT_EQ(data, (Bytes{0xAB, 0xCD}));

  // A failed transmission shows the command only.
  trace.clear();
  // The next transmit fails with this code, which Exchange returns as the status unchanged. No
  // answer exists, so the trace stops at the command.
  card.transmitFailures = {platform::kPcscCommDataLost};
  EXPECT_EQ(Exchange(h, kReadBinary), platform::kPcscCommDataLost);
  EXPECT_EQ(trace, (std::vector<Traced>{{TraceDirection::kToReader, "pcsc", kReadBinary}}));
}

}  // namespace
