// DeviceClose.

#include "test_support.h"

namespace dltest {
namespace {

using platform::sim::SimByteStream;
using Close = DeviceLinkTest;

// A null handle or the all-ones handle gives -1, and nothing is flushed or closed.
TEST_F(Close, NoDeviceGivesMinusOne) {
  EXPECT_EQ(DeviceClose(nullptr), -1);
  EXPECT_EQ(DeviceClose(kInvalidDeviceHandle), -1);
  EXPECT_TRUE(stream.calls.empty());
}

// On class 2 a mass-storage handle is a pipe end. It is flushed first, then closed, and the pipe
// is disconnected, all on the same OS handle. The result stays 0 even though both the close and
// the disconnect fail.
TEST_F(Close, Class2Kind4IsFlushedDisconnectedAndClosedAsAPipe) {
  SetClass(2);
  DeviceHandle* h = MakeHandle(kKindMassStorage);
  const platform::OsHandle pipeEnd = h->osHandle;
  stream.failClose = true;  // the result is 0 whatever the steps report
  pipe.failDisconnect = true;
  EXPECT_EQ(DeviceClose(h), 0);
  ASSERT_EQ(stream.calls.size(), 2u);
  EXPECT_EQ(stream.calls[0].op, SimByteStream::Op::kFlush);
  EXPECT_EQ(stream.calls[0].handle, pipeEnd);
  EXPECT_EQ(stream.calls[1].op, SimByteStream::Op::kClose);
  EXPECT_EQ(pipe.disconnected, std::vector<platform::OsHandle>{pipeEnd});
}

// On classes 0, 1 and 255 the same kind gets a single close, with no flush and no pipe disconnect.
TEST_F(Close, Kind4OnOtherClassesIsAPlainClose) {
  for (std::uint8_t cls : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{255}}) {
    SetClass(cls);
    stream.calls.clear();
    DeviceHandle* h = MakeHandle(kKindMassStorage);
    EXPECT_EQ(DeviceClose(h), 0) << int(cls);
    ASSERT_EQ(stream.calls.size(), 1u);
    EXPECT_EQ(stream.calls[0].op, SimByteStream::Op::kClose);
  }
  EXPECT_TRUE(pipe.disconnected.empty());
}

// Every listed kind, 0 and 7 included, releases its OS handle through the byte stream.
TEST_F(Close, OtherKindsCloseTheOsHandle) {
  for (std::uint8_t kind : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{5},
                            std::uint8_t{6}, std::uint8_t{8}, std::uint8_t{9}, std::uint8_t{10},
                            std::uint8_t{11}, std::uint8_t{0}, std::uint8_t{7}}) {
    DeviceHandle* h = MakeHandle(kind);
    const platform::OsHandle osHandle = h->osHandle;
    EXPECT_EQ(DeviceClose(h), 0) << int(kind);
    EXPECT_FALSE(stream.IsOpen(osHandle));
  }
  // A failing close gives -1 for a short serial handle, and no transport-level close is recorded
  // for it.
  stream.failClose = true;
  EXPECT_EQ(DeviceClose(MakeHandle(kKindSerialShort)), -1);
  EXPECT_TRUE(Rec().closes.empty());
}

// Both network kinds return whatever the socket close returned, 0 or -1, and never close through
// the byte stream.
TEST_F(Close, NetworkKindsReturnTheSocketCloseResult) {
  for (std::uint8_t kind : {kKindNetworkEnveloped, kKindNetworkPlain}) {
    for (std::int32_t result : {0, -1}) {
      Rec().closes.clear();
      Rec().tcpCloseResult = result;
      EXPECT_EQ(DeviceClose(MakeHandle(kind)), result);
      EXPECT_EQ(Rec().closes, std::vector<std::string>{"tcp"});
    }
  }
  for (const auto& call : stream.calls) EXPECT_NE(call.op, SimByteStream::Op::kClose);
}

// PC/SC disconnects the card first and then releases the context. The release result is what
// DeviceClose returns, here the invalid-handle code.
TEST_F(Close, PcscDisconnectsThenReleasesTheContext) {
  Rec().pcscReleaseResult = static_cast<std::int32_t>(0x80100003);  // SCARD_E_INVALID_HANDLE
  EXPECT_EQ(DeviceClose(MakeHandle(kKindPcsc)), static_cast<std::int32_t>(0x80100003));
  EXPECT_EQ(Rec().closes, (std::vector<std::string>{"pcsc-disconnect", "pcsc-release"}));
  Rec().pcscReleaseResult = 0;
  EXPECT_EQ(DeviceClose(MakeHandle(kKindPcsc)), 0);
}

// An exception in either transport's close is turned into -1.
TEST_F(Close, ExceptionInsideATransportGivesMinusOneAndReleasesTheRecord) {
  Rec().closeThrows = true;
  EXPECT_EQ(DeviceClose(MakeHandle(kKindNetworkPlain)), -1);
  EXPECT_EQ(DeviceClose(MakeHandle(kKindPcsc)), -1);
  // (LeakSanitizer, in the sanitizer build, checks that both records were released.)
}

}  // namespace
}  // namespace dltest
