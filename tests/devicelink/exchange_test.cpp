// DeviceExchange dispatch, length and result conversions, library status values,
// and the bound of the caller's response buffer.

#include <memory>

#include "devicelink/transport.h"
#include "test_support.h"

namespace dltest {
namespace {

// A five-byte command, the default for Run.
const std::uint8_t kCmd[5] = {0x00, 0x84, 0x00, 0x00, 0x08};

class Exchange : public DeviceLinkTest {
 protected:
  // Every exchange through Run offers the whole 1024-byte buffer as its capacity.
  std::uint32_t Run(DeviceHandle* h, std::uint32_t cmdLen = 5, const std::uint8_t* cmd = kCmd) {
    return DeviceExchange(h, cmdLen, cmd, &respLen, resp, sizeof resp);
  }
  // 0xAB marks the response byte as untouched, so a test can tell whether an exchange wrote it.
  std::uint8_t respLen = 0xAB;
  std::uint8_t resp[1024] = {};
};

// Kinds 0, 7, 15, 16 and 255 have no routine: the result is 0xFFFF, the length byte keeps 0xAB and
// no routine is reached.
TEST_F(Exchange, NoDeviceKindsGiveFFFFWithoutTouchingTheResponseByte) {
  for (int kind : {0, 7, 15, 16, 255}) {
    DeviceHandle* h = MakeHandle(static_cast<std::uint8_t>(kind));
    respLen = 0xAB;
    EXPECT_EQ(Run(h), 0xFFFFu) << kind;
    EXPECT_EQ(respLen, 0xAB) << kind;
    DeviceClose(h);
  }
  EXPECT_TRUE(Rec().exchanges.empty());
}

TEST_F(Exchange, NullAndAllOnesHandlesGiveFFFF) {
  EXPECT_EQ(Run(nullptr), 0xFFFFu);
  EXPECT_EQ(Run(kInvalidDeviceHandle), 0xFFFFu);
  EXPECT_EQ(respLen, 0xAB);
  EXPECT_TRUE(Rec().exchanges.empty());
}

// Each kind from 1 to 14, except 7, reaches its own routine with the same handle, command and
// capacity. The two-byte reply comes back in the buffer with length 2.
TEST_F(Exchange, DispatchesByKind) {
  const std::pair<int, const char*> table[] = {
      {1, "vendorFile"},     {2, "serialShort"}, {3, "vendorBlock"},   {4, "scsi"},
      {5, "hidFeature"},     {6, "hidFixed"},    {8, "vendorControl"}, {9, "vendorRestart"},
      {10, "serialLong"},    {11, "hidRecord"},  {12, "tcpEnveloped"}, {13, "pcsc"},
      {14, "tcpPlain"}};
  for (const auto& [kind, routine] : table) {
    Rec().exchanges.clear();
    Rec().replies = {{0x9000, {0x01, 0x02}}};
    Rec().nextReply = 0;
    DeviceHandle* h = MakeHandle(static_cast<std::uint8_t>(kind));
    respLen = 0;
    EXPECT_EQ(Run(h), 0x9000u) << kind;
    ASSERT_EQ(Rec().exchanges.size(), 1u) << kind;
    EXPECT_EQ(Rec().exchanges[0].routine, routine) << kind;
    EXPECT_EQ(Rec().exchanges[0].handle, h);
    EXPECT_EQ(Rec().exchanges[0].cmd, Bytes(kCmd, kCmd + 5));
    EXPECT_EQ(Rec().exchanges[0].capacity, sizeof resp) << kind;
    EXPECT_EQ(respLen, 2) << kind;
    EXPECT_EQ(resp[0], 0x01);
    EXPECT_EQ(resp[1], 0x02);
    DeviceClose(h);
  }
}

// Kinds 3 to 14 receive only the low eight bits of the command length: 256 arrives as 0 and 0x1FF
// as 0xFF. Kinds 1 and 2 receive the full length.
TEST_F(Exchange, LengthIsCutToEightBitsExceptOnKindsOneAndTwo) {
  static std::uint8_t longCmd[300] = {};
  for (int kind = 1; kind <= 14; ++kind) {
    if (kind == 7) continue;
    Rec().exchanges.clear();
    DeviceHandle* h = MakeHandle(static_cast<std::uint8_t>(kind));
    Run(h, 256, longCmd);
    ASSERT_EQ(Rec().exchanges.size(), 1u);
    EXPECT_EQ(Rec().exchanges[0].cmdLen, kind <= 2 ? 256u : 0u) << kind;
    Rec().exchanges.clear();
    Run(h, 0x1FF, longCmd);
    EXPECT_EQ(Rec().exchanges[0].cmdLen, kind <= 2 ? 0x1FFu : 0xFFu) << kind;
    DeviceClose(h);
  }
}

TEST_F(Exchange, Length256ReachesAKind5TransportAsZero) {
  static std::uint8_t longCmd[256] = {};
  DeviceHandle* h = MakeHandle(kKindHidFeature);
  Run(h, 256, longCmd);
  ASSERT_EQ(Rec().exchanges.size(), 1u);
  EXPECT_EQ(Rec().exchanges[0].cmdLen, 0u);
  DeviceClose(h);
}

// The response length is one byte, so 300 bytes on kind 4 give 0xFFFC and 300 - 256 = 44 in the
// byte. 255 bytes still fit and give 0x9000.
TEST_F(Exchange, Kind4CountAbove255GivesFFFCAndTheLowByte) {
  DeviceHandle* h = MakeHandle(kKindMassStorage);
  Rec().replies = {{0x9000, Bytes(300, 0x5A)}};
  EXPECT_EQ(Run(h), 0xFFFCu);
  EXPECT_EQ(respLen, 44);  // 300 - 256
  Rec().replies = {{0x9000, Bytes(255, 0x5A)}};
  Rec().nextReply = 0;
  EXPECT_EQ(Run(h), 0x9000u);
  EXPECT_EQ(respLen, 255);
  DeviceClose(h);
}

// The full form reports the 32-bit count, 300. Its status is still converted: 0x19000 becomes
// 0x9000 on kinds 4 and 1, and is kept on PC/SC.
TEST_F(Exchange, TheFullExchangeKeepsTheWholeCount) {
  for (std::uint8_t kind : {kKindMassStorage, kKindPcsc, kKindVendorFile}) {
    DeviceHandle* h = MakeHandle(kind);
    Rec().replies = {{0x19000, Bytes(300, 0x5A)}};
    Rec().nextReply = 0;
    std::uint32_t count = 7;
    const std::uint32_t status = DeviceExchangeFull(h, 5, kCmd, &count, resp, sizeof resp);
    EXPECT_EQ(count, 300u) << int{kind};
    // The conversions of the result stay; only the length test of the byte form is gone.
    EXPECT_EQ(status, kind == kKindPcsc ? 0x19000u : 0x9000u) << int{kind};
    DeviceClose(h);
  }
}

// PC/SC has no length check, so a 300-byte answer gives 0x9000 and length byte 44.
TEST_F(Exchange, OtherKindsPassTheLowByteOfALongCount) {
  DeviceHandle* h = MakeHandle(kKindPcsc);
  Rec().replies = {{0x9000, Bytes(300, 0x11)}};
  EXPECT_EQ(Run(h), 0x9000u);
  EXPECT_EQ(respLen, 44);
  DeviceClose(h);
}

// Kinds 1 and 4 keep only the low 16 bits of the routine's result, so 0x12346A82 becomes 0x6A82.
// Every other kind returns the value unchanged.
TEST_F(Exchange, ResultConversions) {
  struct {
    std::uint8_t kind;
    std::uint32_t routineResult;
    std::uint32_t expected;
  } rows[] = {
      {1, 0x00019000, 0x9000},  {4, 0x12346A82, 0x6A82},  // low 16 bits
      {2, 0x00019000, 0x00019000}, {3, 0xABCD9000, 0xABCD9000}, {5, 0x80100069, 0x80100069},
      {6, 0x6FF2, 0x6FF2},      {8, 0x10000, 0x10000},     {9, 0x5151, 0x5151},
      {10, 0xC001, 0xC001},     {11, 0x6FF1, 0x6FF1},      {12, 0x6FF0, 0x6FF0},
      {13, 0x80100016, 0x80100016}, {14, 0x6A82, 0x6A82}};
  for (const auto& row : rows) {
    Rec().replies = {{row.routineResult, {}}};
    Rec().nextReply = 0;
    DeviceHandle* h = MakeHandle(row.kind);
    EXPECT_EQ(Run(h), row.expected) << int(row.kind);
    DeviceClose(h);
  }
}

// Reply count -2 leaves the routine's count untouched. Kinds 1 and 2 receive the caller's byte,
// 0x37, and the same byte stays in the caller's length.
TEST_F(Exchange, KindsOneAndTwoWriteTheCallersByteThemselves) {
  for (std::uint8_t kind : {std::uint8_t{1}, std::uint8_t{2}}) {
    Rec().exchanges.clear();
    Rec().replies = {{0xFFFF, {}, -2}};  // the routine leaves the count alone
    Rec().nextReply = 0;
    DeviceHandle* h = MakeHandle(kind);
    respLen = 0x37;
    Run(h);
    EXPECT_EQ(Rec().exchanges[0].countIn, 0x37u);
    EXPECT_EQ(respLen, 0x37) << int(kind);
    DeviceClose(h);
  }
}

// A thrown exception gives 0xFFFF, and the caller's length byte keeps 0xAB.
TEST_F(Exchange, ExceptionInsideATransportGivesFFFF) {
  for (std::uint8_t kind : {std::uint8_t{2}, std::uint8_t{5}, std::uint8_t{10}}) {
    Rec().replies = {{0x9000, {}, -1, true}};
    Rec().nextReply = 0;
    DeviceHandle* h = MakeHandle(kind);
    respLen = 0xAB;
    EXPECT_EQ(Run(h), 0xFFFFu) << int(kind);
    EXPECT_EQ(respLen, 0xAB);
    DeviceClose(h);
  }
}

// The kind is read from the record at each exchange, so changing it between two exchanges changes
// the routine.
TEST_F(Exchange, SecondDispatchStepOfKinds9And10) {
  // The second step tests the kind again: a record that turns into kind 9 or 10 between
  // two exchanges reaches the matching routine.
  DeviceHandle* h = MakeHandle(kKindVendorRestart);
  Run(h);
  h->kind = kKindSerialLong;
  Run(h);
  ASSERT_EQ(Rec().exchanges.size(), 2u);
  EXPECT_EQ(Rec().exchanges[0].routine, "vendorRestart");
  EXPECT_EQ(Rec().exchanges[1].routine, "serialLong");
  DeviceClose(h);
}

// The caller's buffer is exactly as big as it says (heap, so AddressSanitizer sees a byte
// beyond it). An answer that does not fit gives 0xFFFB and nothing past the end is written.
TEST_F(Exchange, AnswerLongerThanTheCallersBufferNeverOverflowsIt) {
  // A 40-byte answer against a 16-byte buffer gives kStatusResponseTooLarge for every kind. Each
  // routine is told the real capacity of 16.
  constexpr std::size_t kCapacity = 16;
  auto small = std::make_unique<std::uint8_t[]>(kCapacity);
  for (int kind = 1; kind <= 14; ++kind) {
    if (kind == 7) continue;
    Rec().replies = {{0x9000, Bytes(40, 0xEE)}};
    Rec().nextReply = 0;
    Rec().exchanges.clear();
    DeviceHandle* h = MakeHandle(static_cast<std::uint8_t>(kind));
    std::uint8_t len = 0;
    EXPECT_EQ(DeviceExchange(h, 5, kCmd, &len, small.get(), kCapacity),
              devicelink::kStatusResponseTooLarge)
        << kind;
    EXPECT_EQ(Rec().exchanges[0].capacity, kCapacity);
    DeviceClose(h);
  }
}

// The reply carries no data but claims 40 bytes, which is more than the 16 the buffer holds.
TEST_F(Exchange, ACountBeyondTheBufferIsNeverPassedOnAsALength) {
  // A faulty routine that reports more than the buffer holds (without copying it).
  auto small = std::make_unique<std::uint8_t[]>(16);
  Rec().replies = {{0x9000, {}, 40}};
  DeviceHandle* h = MakeHandle(kKindPcsc);
  std::uint8_t len = 0;
  EXPECT_EQ(DeviceExchange(h, 5, kCmd, &len, small.get(), 16),
            devicelink::kStatusResponseTooLarge);
  DeviceClose(h);
}

// A null buffer counts as capacity 0 whatever size is passed, so even a two-byte answer is too
// large.
TEST_F(Exchange, NullResponseBufferHasNoCapacity) {
  Rec().replies = {{0x9000, Bytes(2, 0x90)}};
  DeviceHandle* h = MakeHandle(kKindHidFeature);
  std::uint8_t len = 0;
  EXPECT_EQ(DeviceExchange(h, 5, kCmd, &len, nullptr, 1024), devicelink::kStatusResponseTooLarge);
  EXPECT_EQ(Rec().exchanges[0].capacity, 0u);
  DeviceClose(h);
}

// The answer fits, so it is copied whole and the length is set to 4.
TEST(CopyResponse, CopiesWhatFits) {
  auto buf = std::make_unique<std::uint8_t[]>(4);
  const std::uint8_t data[4] = {1, 2, 3, 4};
  std::uint32_t len = 99;
  EXPECT_TRUE(devicelink::CopyResponse({buf.get(), 4}, data, 4, &len));
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(buf[3], 4);
}

// A 40-byte answer does not fit four bytes. The result is false, and neither the length nor the
// buffer is written.
TEST(CopyResponse, RefusesWhatDoesNotFitAndCopiesNothing) {
  auto buf = std::make_unique<std::uint8_t[]>(4);
  buf[0] = 0;
  const std::uint8_t data[40] = {0xEE};
  std::uint32_t len = 99;
  EXPECT_FALSE(devicelink::CopyResponse({buf.get(), 4}, data, 40, &len));
  EXPECT_EQ(len, 99u);
  EXPECT_EQ(buf[0], 0);
}

// Only null and the all-ones pointer are invalid, so 0x80000000 is valid. On 64-bit builds
// 0xFFFFFFFF is valid too, because the test compares all bits.
TEST(HandleValidity, NeitherNullNorAllOnes) {
  EXPECT_FALSE(IsValidHandle(nullptr));
  EXPECT_FALSE(IsValidHandle(kInvalidDeviceHandle));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(kInvalidDeviceHandle), ~std::uintptr_t{0});
  // A record whose address has bit 31 set is still valid (no truncated sign test).
  EXPECT_TRUE(IsValidHandle(reinterpret_cast<DeviceHandle*>(std::uintptr_t{0x80000000u})));
  if constexpr (sizeof(void*) == 8) {
    EXPECT_TRUE(IsValidHandle(reinterpret_cast<DeviceHandle*>(std::uintptr_t{0xFFFFFFFFu})));
  }
  DeviceHandle real{};
  EXPECT_TRUE(IsValidHandle(&real));
}

}  // namespace
}  // namespace dltest
