// DeviceLastError: the per-thread reason of the last failing open or exchange, set where the
// failure is known and cleared by the next entry point and by a success.

#include <cerrno>
#include <string>
#include <thread>

#include "devicelink/last_error.h"
#include "test_support.h"

namespace dltest {
namespace {

using LastError = DeviceLinkTest;

TEST_F(LastError, ErrnoTextNamesTheCallTheObjectAndTheSystemsReason) {
  devicelink::SetLastErrorFromErrno("open", "/dev/ttyS2", EACCES);
  EXPECT_STREQ(DeviceLastError(), "open /dev/ttyS2: Permission denied");
  devicelink::SetLastErrorFromErrno("connect", "", ECONNREFUSED);
  EXPECT_STREQ(DeviceLastError(), "connect: Connection refused");
  devicelink::ClearLastError();
  EXPECT_STREQ(DeviceLastError(), "");
}

TEST_F(LastError, EachThreadSeesOnlyItsOwnReason) {
  devicelink::SetLastError("this thread's reason");
  std::string other = "unset";
  std::thread([&] {
    other = DeviceLastError();
    devicelink::SetLastError("the other thread's reason");
  }).join();
  EXPECT_EQ(other, "");
  EXPECT_STREQ(DeviceLastError(), "this thread's reason");
}

TEST_F(LastError, FailuresSayWhyAndTheNextSuccessClearsTheReason) {
  EXPECT_EQ(DeviceOpen("scanner1", 0, 0), kInvalidDeviceHandle);
  EXPECT_STREQ(DeviceLastError(), "no transport knows the name \"scanner1\"");
  EXPECT_EQ(DeviceOpen(nullptr, 0, 0), kInvalidDeviceHandle);
  EXPECT_STREQ(DeviceLastError(), "no device name");
  // A transport that fails without saying why still leaves a reason.
  EXPECT_EQ(DeviceOpen("HID1", 0, 0), kInvalidDeviceHandle);
  EXPECT_STREQ(DeviceLastError(), "the transport gave no reason");

  std::uint8_t resp[16];
  std::uint8_t len = 0;
  const std::uint8_t cmd[5] = {0x00, 0xB0, 0x00, 0x00, 0x02};
  EXPECT_EQ(DeviceExchange(kInvalidDeviceHandle, 5, cmd, &len, resp, sizeof resp), 0xFFFFu);
  EXPECT_STREQ(DeviceLastError(), "no device: the handle is null or invalid");

  Rec().succeeding = {"tcp"};
  DeviceHandle* h = DeviceOpen("IP127.0.0.1", 9500, 0);
  ASSERT_TRUE(IsValidHandle(h));
  EXPECT_STREQ(DeviceLastError(), "");

  Rec().replies = {{0xFFFF, {}, -1, true}, {0x9000, {0x01, 0x02}}};
  EXPECT_EQ(DeviceExchange(h, 5, cmd, &len, resp, sizeof resp), 0xFFFFu);
  EXPECT_STRNE(DeviceLastError(), "");
  EXPECT_EQ(DeviceExchange(h, 5, cmd, &len, resp, sizeof resp), 0x9000u);
  EXPECT_STREQ(DeviceLastError(), "");

  // The card's own status word is an answer, not a failure of the call.
  Rec().replies = {{0x6A82, {}}};
  devicelink::SetLastError("left over");
  EXPECT_EQ(DeviceExchange(h, 5, cmd, &len, resp, sizeof resp), 0x6A82u);
  EXPECT_STREQ(DeviceLastError(), "");
  DeviceClose(h);
}

}  // namespace
}  // namespace dltest
