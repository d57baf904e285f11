// DeviceSelectTarget, every edge case of target selection and the kind-1
// read-modify-write of reader setting 02 00.

#include "test_support.h"

namespace dltest {
namespace {

// This is the first exchange of the kind-1 sequence. The write that follows sends these same five
// bytes with the new setting byte appended.
const Bytes kReadSetting = {0x80, 0x17, 0x02, 0x00, 0x01};

using SelectTarget = DeviceLinkTest;

// Both network kinds turn target 19 into 0x13 on the handle alone, and no exchange is recorded.
TEST_F(SelectTarget, Target19OnANetworkHandleSetsCardSideWithoutSending) {
  for (std::uint8_t kind : {kKindNetworkEnveloped, kKindNetworkPlain}) {
    DeviceHandle* h = MakeHandle(kind, 0x12);
    DeviceSelectTarget(h, 19);
    EXPECT_EQ(h->target, 0x13);
    DeviceClose(h);
  }
  EXPECT_TRUE(Rec().exchanges.empty());
}

TEST_F(SelectTarget, Target19OnOtherKindsSendsNothing) {
  for (std::uint8_t kind : {std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{4}, std::uint8_t{5},
                            std::uint8_t{6}, std::uint8_t{8}, std::uint8_t{9}, std::uint8_t{10},
                            std::uint8_t{11}}) {
    DeviceHandle* h = MakeHandle(kind, 0x12);
    DeviceSelectTarget(h, 19);
    EXPECT_EQ(h->target, 0x13) << int(kind);
    DeviceClose(h);
  }
  EXPECT_TRUE(Rec().exchanges.empty());
}

// For PC/SC, the target is sent as the fourth byte of B0 19 06 t 00, and the handle keeps 0x12
// even for 19 and 20. The reply status is ignored.
TEST_F(SelectTarget, PcscSendsTheSelectCommandAndKeepsTarget) {
  for (std::uint8_t t : {std::uint8_t{0}, std::uint8_t{5}, std::uint8_t{19}, std::uint8_t{20}}) {
    Rec().exchanges.clear();
    DeviceHandle* h = MakeHandle(kKindPcsc, 0x12);
    Rec().replies = {{0x6D00, {}}};  // the result is not looked at
    DeviceSelectTarget(h, t);
    EXPECT_EQ(h->target, 0x12) << int(t);
    ASSERT_EQ(Rec().exchanges.size(), 1u);
    EXPECT_EQ(Rec().exchanges[0].routine, "pcsc");
    EXPECT_EQ(Rec().exchanges[0].cmd, (Bytes{0xB0, 0x19, 0x06, t, 0x00}));
    DeviceClose(h);
  }
}

// Target 20 is stored as 0x14 without any exchange.
TEST_F(SelectTarget, Target20Sets0x14) {
  DeviceHandle* h = MakeHandle(kKindHidFeature, 0x12);
  DeviceSelectTarget(h, 20);
  EXPECT_EQ(h->target, 0x14);
  DeviceClose(h);
}

TEST_F(SelectTarget, OtherTargetsAreTakenAsGiven) {
  for (std::uint8_t t : {std::uint8_t{0}, std::uint8_t{0x12}, std::uint8_t{0x42},
                         std::uint8_t{0xFF}}) {
    DeviceHandle* h = MakeHandle(kKindSerialShort, 0x12);
    DeviceSelectTarget(h, t);
    EXPECT_EQ(h->target, t);
    DeviceClose(h);
  }
  EXPECT_TRUE(Rec().exchanges.empty());
}

// Replies with status 9000, 6200 and 6F00 all let the write go ahead. Only the first data byte is
// used: 0x3F with bit 4 (0x10) cleared gives 0x2F, and 0x99 is ignored. Both exchanges run while
// the handle still holds 0x12, so 0x13 is stored only after them.
TEST_F(SelectTarget, Kind1ClearsBit4OfSetting0200ThenSelectsTheCard) {
  for (std::uint32_t accepted : {0x9000u, 0x6200u, 0x6F00u}) {
    Rec().exchanges.clear();
    Rec().replies = {{accepted, {0x3F, 0x99}}, {0x9000, {}}};
    Rec().nextReply = 0;
    DeviceHandle* h = MakeHandle(kKindVendorFile, 0x44);
    DeviceSelectTarget(h, 19);
    ASSERT_EQ(Rec().exchanges.size(), 2u) << std::hex << accepted;
    EXPECT_EQ(Rec().exchanges[0].routine, "vendorFile");
    EXPECT_EQ(Rec().exchanges[0].cmd, kReadSetting);
    EXPECT_EQ(Rec().exchanges[0].targetDuringCall, 0x12);
    EXPECT_EQ(Rec().exchanges[1].cmd, (Bytes{0x80, 0x17, 0x02, 0x00, 0x01, 0x2F}));
    EXPECT_EQ(Rec().exchanges[1].cmdLen, 6u);
    EXPECT_EQ(Rec().exchanges[1].targetDuringCall, 0x12);
    EXPECT_EQ(h->target, 0x13);
    DeviceClose(h);
  }
}

// Here 0x02 with 0x10 cleared is still 0x02, and the write is sent anyway.
TEST_F(SelectTarget, Kind1WithBit4AlreadyClearWritesTheSameByte) {
  Rec().replies = {{0x9000, {0x02}}, {0x9000, {}}};
  DeviceHandle* h = MakeHandle(kKindVendorFile, 0x12);
  DeviceSelectTarget(h, 19);
  ASSERT_EQ(Rec().exchanges.size(), 2u);
  EXPECT_EQ(Rec().exchanges[1].cmd.back(), 0x02);
  DeviceClose(h);
}

// 6FF0 counts as refused even though 6F00 is accepted. In each refused case only the read is sent,
// yet the target still becomes 0x13.
TEST_F(SelectTarget, Kind1RefusedReadSkipsTheWriteButStillSelectsTheCard) {
  for (std::uint32_t refused : {0x6A82u, 0xFFFFu, 0x6FF0u, 0x6A86u}) {
    Rec().exchanges.clear();
    Rec().replies = {{refused, {0x10}}};
    Rec().nextReply = 0;
    DeviceHandle* h = MakeHandle(kKindVendorFile, 0x12);
    DeviceSelectTarget(h, 19);
    EXPECT_EQ(Rec().exchanges.size(), 1u) << std::hex << refused;
    EXPECT_EQ(h->target, 0x13);
    DeviceClose(h);
  }
}

TEST_F(SelectTarget, FaultsInsideAreSilent) {
  // The fourth field makes the transport throw during the read. The throw is swallowed, and
  // selection still completes. Null and invalid handles must return without any effect.
  Rec().replies = {{0x9000, {}, -1, true}};
  DeviceHandle* h = MakeHandle(kKindVendorFile, 0x12);
  DeviceSelectTarget(h, 19);  // the read throws inside the transport
  EXPECT_EQ(h->target, 0x13);
  DeviceClose(h);
  DeviceSelectTarget(nullptr, 19);
  DeviceSelectTarget(kInvalidDeviceHandle, 0);
  DeviceSelectTarget(kInvalidDeviceHandle, 19);
}

}  // namespace
}  // namespace dltest
