// The vendor-driver transport through DeviceOpen / DeviceExchange / DeviceClose over a
// simulated driver, and the Linux side of the facility: share-mode locks on real files, the
// driver's control request, and the USB installer over a fake sysfs tree.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <new>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/state.h"
#include "devicelink/status.h"
#include "devicelink/trace.h"
#include "devicelink/vendor_driver.h"
#include "platform/device_control.h"
#include "platform/sim/clock.h"
#include "platform/sim/device_control.h"
#include "platform/sim/os_version.h"
#include "tests/support/unreceived.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Driver = platform::sim::SimVendorDriver;

// A reader frame as the driver answers it: three header bytes, the data, SW1 SW2.
Bytes Frame(const Bytes& data, std::uint16_t sw) {
  // The third header byte is the data length cast to one byte, so data of 256 bytes or more wraps;
  // for example Frame({0x07}, 0x9000) gives 12 00 01 07 90 00.
  Bytes f = {0x12, 0x00, static_cast<std::uint8_t>(data.size())};
  f.insert(f.end(), data.begin(), data.end());
  // SW1 is the high byte of `sw` and SW2 the low byte, which puts the status at the end of the
  // frame as a reader sends it.
  f.push_back(static_cast<std::uint8_t>(sw >> 8));
  f.push_back(static_cast<std::uint8_t>(sw));
  return f;
}

// A command block as the driver answers it: type, length (LE), six header bytes, the data.
Bytes Block(const Bytes& data, std::uint32_t announced) {
  // Ten bytes come before the data: 0x6F, the four little-endian bytes of `announced`, then five
  // zeros. Because `announced` is passed apart from `data`, tests can build blocks whose stated
  // length disagrees with what actually arrives, such as 300 announced over 3 bytes.
  Bytes b = {0x6F, static_cast<std::uint8_t>(announced), static_cast<std::uint8_t>(announced >> 8),
             static_cast<std::uint8_t>(announced >> 16), static_cast<std::uint8_t>(announced >> 24),
             0, 0, 0, 0, 0};
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Each test gets simulated platform pieces wired into the global state. ResetState runs both
// before and after, so no hook, sequence or pointer from one test reaches the next.
class VendorDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devicelink::ResetState();
    auto& f = devicelink::GetState().platform;
    f.osVersion = &os;
    // The simulated driver serves both as the control-request facility and as the byte stream, so
    // requests, writes and reads are all recorded on `driver`.
    f.deviceControl = &driver;
    f.byteStream = &driver;
    f.deviceInstaller = &installer;
    f.clock = &clock;
    // Class 2 is the default platform class; tests that need another one call SetClass before
    // opening.
    os.SetClass(2);
  }
  void TearDown() override { devicelink::ResetState(); }

  // A device at `path` whose driver answers the first class query with `classCode`.
  Driver::Device& Add(const std::string& path, std::uint8_t classCode) {
    // Indexing creates the device entry if it is absent. The reference is returned so a test can
    // queue replies and set failure flags after adding the device.
    auto& d = driver.devices[path];
    d.classAnswer = {classCode};
    return d;
  }

  // Sends `cmd` through DeviceExchange into a buffer of `capacity` bytes and returns the status
  // word. Only the data part is copied out; the status comes back as the return value.
  std::uint32_t Exchange(DeviceHandle* h, const Bytes& cmd, Bytes* data = nullptr,
                         std::size_t capacity = 1024) {
    Bytes resp(capacity);
    // The reported length is one byte wide, so the data copied out is at most 255 bytes, and never
    // more than `capacity`.
    std::uint8_t len = 0;
    const std::uint32_t status = DeviceExchange(h, static_cast<std::uint32_t>(cmd.size()),
                                                cmd.data(), &len, resp.data(), resp.size());
    if (data != nullptr) data->assign(resp.begin(), resp.begin() + std::min<std::size_t>(len, capacity));
    return status;
  }

  platform::sim::SimOsVersion os;
  Driver driver;
  platform::sim::SimDeviceInstaller installer;
  platform::sim::VirtualClock clock;
};

// No device exists in the simulated driver, so every open fails and only the names tried are
// compared. The names follow the number read as a signed byte: 257 gives 1 and 200 gives -56.
// Names with no number or with 0 try nothing.
TEST_F(VendorDriverTest, NamesTryTheirDeviceObjectsInOrder) {
  struct Case {
    std::uint8_t platformClass;
    const char* name;
    std::vector<std::string> tried;
  } cases[] = {
      {2, "usb1", {"\\\\.\\wdk0601t1", "\\\\.\\zedodev1", "\\\\.\\doraz1", "\\\\.\\rivaza1"}},
      {2, "USB257", {"\\\\.\\wdk0601t1", "\\\\.\\zedodev1", "\\\\.\\doraz1", "\\\\.\\rivaza1"}},
      {2, "usb200", {"\\\\.\\wdk0601t-56", "\\\\.\\zedodev-56", "\\\\.\\doraz-56", "\\\\.\\rivaza-56"}},
      {2, "vizorovo1", {}},
      {2, "usb", {}},
      {2, "usb0", {}},
      {1, "usb3", {"\\\\.\\doraz3", "\\\\.\\zedodev3", "\\\\.\\rivaza3"}},
      {1, "VizorOvo2", {"\\\\.\\VizorOvo2"}},
      {1, "vizorovo0", {}},
      {255, "zedodev4", {"\\\\.\\zedodev4"}},
      {1, "rivaza5", {"\\\\.\\rivaza5"}},
      {1, "rivaza", {}},
  };
  for (const auto& c : cases) {
    // opensTried accumulates across opens, so it is cleared for each case.
    driver.opensTried.clear();
    os.SetClass(c.platformClass);
    EXPECT_EQ(DeviceOpen(c.name, 0, 0), kInvalidDeviceHandle) << c.name;
    EXPECT_EQ(driver.opensTried, c.tried) << c.name;
  }
}

TEST_F(VendorDriverTest, DriverClassChoosesTheKind) {
  struct Case {
    Bytes first, second;
    bool failFirst;
    std::uint8_t kind;
  } cases[] = {
      {{0x08}, {}, false, kKindVendorControl},
      {{0x09}, {}, false, kKindVendorRestart},
      {{0x01}, {}, false, kKindVendorBlock},
      {{0x00}, {0x08}, false, kKindVendorControl},  // a 0 asks the second query
      {{}, {0x01}, false, kKindVendorBlock},        // so does an empty answer
      {{0x08}, {0x01}, true, kKindVendorBlock},     // and a refused first query
      {{0x05}, {0x08}, false, 0},                   // other codes give kind 1 at once
  };
  for (const auto& c : cases) {
    // Clearing devices also throws away any probe reply left unused by a kind that is not probed.
    driver.devices.clear();
    driver.requests.clear();
    auto& d = Add("\\\\.\\zedodev7", 0);
    d.classAnswer = c.first;
    d.secondClassAnswer = c.second;
    d.failClassQuery = c.failFirst;
    d.replies.push_back({Frame({}, 0x9000)});  // the probe of kind 1
    // Under class 2, "usb7" first tries wdk0601t7, which does not exist, and then opens zedodev7.
    // The low 16 bits of 0x20001 are 1.
    DeviceHandle* h = DeviceOpen("usb7", 0x20001, 0);
    ASSERT_TRUE(IsValidHandle(h));
    EXPECT_EQ(h->kind, c.kind == 0 ? kKindVendorFile : c.kind);
    // The device number comes from the name's digits; the initial target of 0x12 on this platform
    // class matches the first header byte of the frames.
    EXPECT_EQ(h->deviceNumber, 7);
    EXPECT_EQ(h->driverMode, 1u);
    EXPECT_EQ(h->target, 0x12);
    // Kind 1 alone is probed: its probe is the only frame written.
    EXPECT_EQ(driver.writes.size(), c.kind == 0 ? 1u : 0u);
    driver.writes.clear();
    EXPECT_EQ(DeviceClose(h), 0);
    EXPECT_FALSE(driver.IsOpen("\\\\.\\zedodev7"));
  }
}

// Throws bad_alloc from inside the trace hook, so the failure arises while the probe frame is
// being traced.
void ThrowNoMemory(void*, const devicelink::TraceEvent&) { throw std::bad_alloc(); }

// Running out of memory during the probe (here in the trace hook) fails the open and leaves
// neither the device open nor the record behind (the record shows under ASan).
TEST_F(VendorDriverTest, AnAllocationFailureDuringTheProbeLeavesNothingBehind) {
  // A class answer of 0 with no second answer opens as the file kind, so this open sends a probe.
  auto& d = Add("\\\\.\\doraz2", 0);
  d.replies.push_back({Frame({}, 0x9000)});
  devicelink::SetTraceHook(&ThrowNoMemory, nullptr);
  EXPECT_EQ(DeviceOpen("usb2", 0, 0), kInvalidDeviceHandle);
  // Zero open devices shows the driver handle was closed on the failure path.
  EXPECT_EQ(driver.OpenCount(), 0u);
}

// A probe answered with 6A86 instead of 9000 makes the open fail.
TEST_F(VendorDriverTest, KindOneProbeMustSucceed) {
  auto& d = Add("\\\\.\\doraz2", 0);
  d.replies.push_back({Frame({}, 0x6A86)});
  EXPECT_EQ(DeviceOpen("usb2", 0, 0), kInvalidDeviceHandle);
  ASSERT_EQ(driver.writes.size(), 1u);
  // The probe frame is header 12 00, length 5, then the five-byte command 80 19 00 00 00.
  EXPECT_EQ(driver.writes[0].second, (Bytes{0x12, 0x00, 0x05, 0x80, 0x19, 0x00, 0x00, 0x00}));
  EXPECT_EQ(driver.OpenCount(), 0u);  // the device is not left open
}

// Class 8 gives the control kind, which is not probed, so no replies need queuing.
TEST_F(VendorDriverTest, ShareModesFollowTheParameter) {
  Add("\\\\.\\doraz1", 8);
  DeviceHandle* shared = DeviceOpen("usb1", 1, 0);
  // 0x10001 masks to 1 and opens shared, the same as the first handle.
  DeviceHandle* second = DeviceOpen("usb1", 0x10001, 0);  // only the low 16 bits count
  EXPECT_TRUE(IsValidHandle(shared));
  EXPECT_TRUE(IsValidHandle(second));
  EXPECT_EQ(DeviceOpen("usb1", 0, 0), kInvalidDeviceHandle);  // exclusive against sharers
  // A refused open leaves a non-empty message in DeviceLastError.
  EXPECT_STRNE(DeviceLastError(), "");
  DeviceClose(shared);
  DeviceClose(second);
  DeviceHandle* exclusive = DeviceOpen("usb1", 0, 0);
  EXPECT_TRUE(IsValidHandle(exclusive));
  // With an exclusive holder, even a shared open is refused.
  EXPECT_EQ(DeviceOpen("usb1", 1, 0), kInvalidDeviceHandle);
  DeviceClose(exclusive);
}

// Class 0 gives the probed file kind; the probe reply is queued before opening.
TEST_F(VendorDriverTest, KindOneResendsWhileBusy) {
  auto& d = Add("\\\\.\\doraz1", 0);
  d.replies.push_back({Frame({}, 0x9000)});  // probe
  DeviceHandle* h = DeviceOpen("usb1", 0, 0);
  ASSERT_TRUE(IsValidHandle(h));
  driver.writes.clear();

  // Three busy answers (0x6FF0) followed by success take four writes in all: the command is resent
  // after each busy answer.
  for (int i = 0; i < 3; ++i) d.replies.push_back({Frame({}, 0x6FF0)});
  d.replies.push_back({Frame({0xAA, 0xBB}, 0x9000)});
  Bytes data;
  EXPECT_EQ(Exchange(h, {0x00, 0xB0, 0x00, 0x00, 0x02}, &data), 0x9000u);
  EXPECT_EQ(data, (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(driver.writes.size(), 4u);

  // Four busy answers exhaust the attempts: the fourth busy status is returned as it is, after
  // four more writes (8 in total).
  for (int i = 0; i < 4; ++i) d.replies.push_back({Frame({}, 0x6FF0)});
  EXPECT_EQ(Exchange(h, {0x00, 0x84, 0x00, 0x00, 0x08}), 0x6FF0u);
  EXPECT_EQ(DeviceLastResultSource(), DEVICELINK_SOURCE_CARD) << "the reader's fourth busy answer";
  EXPECT_EQ(driver.writes.size(), 8u);

  // 99 refused writes and 99 refused reads are retried; the hundredth attempt counts.
  d.failWrites = 99;
  // Each `{{}, true}` reply is a refused read; together with failWrites this tests the limit of
  // 100 attempts on each side.
  for (int i = 0; i < 99; ++i) d.replies.push_back({{}, true});
  d.replies.push_back({Frame({0x01}, 0x9000)});
  EXPECT_EQ(Exchange(h, {0x00, 0xB0, 0x00, 0x00, 0x01}), 0x9000u);
  d.failWrites = 100;
  // With every one of 100 writes refused, the exchange ends with 0xFFFF from the library, not from
  // the card.
  EXPECT_EQ(Exchange(h, {0x00, 0xB0, 0x00, 0x00, 0x01}), 0xFFFFu);
  EXPECT_EQ(DeviceLastResultSource(), DEVICELINK_SOURCE_LIBRARY);

  // The capacity counts data only: 16 data bytes plus SW1 SW2 still fit a 16-byte buffer, while 40
  // data bytes give 0xFFFB.
  struct Case {
    Bytes answer;
    std::size_t capacity;
    std::uint32_t status;
  } answers[] = {
      {{0x12, 0x00, 0x00, 0x90}, 1024, 0xFFFF},                // shorter than five bytes
      {Frame(Bytes(40, 0x55), 0x9000), 16, 0xFFFB},           // does not fit the caller
      {Frame(Bytes(16, 0x55), 0x9000), 16, 0x9000},           // fits exactly
  };
  for (const auto& c : answers) {
    d.replies.push_back({c.answer});
    EXPECT_EQ(Exchange(h, {0x00, 0xB0, 0x00, 0x00, 0x10}, nullptr, c.capacity), c.status);
  }
  DeviceClose(h);
}

// Class 0 again gives the file kind, so a probe reply is queued first.
TEST_F(VendorDriverTest, SelectingTheCardClearsTheSettingBitOnKindOne) {
  auto& d = Add("\\\\.\\doraz1", 0);
  d.replies.push_back({Frame({}, 0x9000)});  // probe
  DeviceHandle* h = DeviceOpen("usb1", 0, 0);
  ASSERT_TRUE(IsValidHandle(h));
  driver.writes.clear();
  // The first reply answers the read of the setting (0x3F); the second acknowledges the write of
  // the changed value.
  d.replies.push_back({Frame({0x3F}, 0x9000)});
  d.replies.push_back({Frame({}, 0x9000)});
  DeviceSelectTarget(h, 19);
  ASSERT_EQ(driver.writes.size(), 2u);
  // Both commands are wrapped in the reader frame with its 0x80 prefix byte. The write sends 0x2F,
  // which is 0x3F with bit 0x10 cleared; its length byte is 6 because one data byte follows the
  // five command bytes.
  EXPECT_EQ(driver.writes[0].second, (Bytes{0x12, 0x00, 0x05, 0x80, 0x17, 0x02, 0x00, 0x01}));
  EXPECT_EQ(driver.writes[1].second,
            (Bytes{0x12, 0x00, 0x06, 0x80, 0x17, 0x02, 0x00, 0x01, 0x2F}));
  // The target now holds the selected number: 19 is 0x13.
  EXPECT_EQ(h->target, 0x13);
  DeviceClose(h);
}

// Class 1 gives the block kind, which goes through control requests instead of writes.
TEST_F(VendorDriverTest, KindThreeBlocksCarryTheSharedSequence) {
  auto& d = Add("\\\\.\\doraz1", 1);
  DeviceHandle* a = DeviceOpen("usb1", 1, 0);
  DeviceHandle* b = DeviceOpen("usb1", 1, 0);
  ASSERT_TRUE(IsValidHandle(a) && IsValidHandle(b));
  // The sequence lives in shared state, not in a handle, so handles a and b draw from one counter.
  devicelink::GetState().vendorDriver.controlSequence = 254;
  driver.requests.clear();
  for (int i = 0; i < 3; ++i) d.replies.push_back({Block({0x01, 0x02, 0x90, 0x00}, 4)});
  Bytes data;
  EXPECT_EQ(Exchange(a, {0x00, 0xB0, 0x00, 0x00, 0x02}, &data), 0x9000u);
  EXPECT_EQ(data, (Bytes{0x01, 0x02}));
  EXPECT_EQ(Exchange(b, {0x00, 0xB0}), 0x9000u);
  EXPECT_EQ(Exchange(a, {0x00, 0xB0}), 0x9000u);
  ASSERT_EQ(driver.requests.size(), 3u);
  EXPECT_EQ(driver.requests[0].code, 0x220014u);
  // Block header: 0x6F, the command length 5 as four little-endian bytes, a zero, the sequence
  // byte 254, three zeros, then the command.
  EXPECT_EQ(driver.requests[0].input,
            (Bytes{0x6F, 0x05, 0, 0, 0, 0x00, 254, 0, 0, 0, 0x00, 0xB0, 0x00, 0x00, 0x02}));
  EXPECT_EQ(driver.requests[0].outputSize, 8096u);
  // The sequence moves on per request across both handles and wraps after 255 to 0.
  EXPECT_EQ(driver.requests[1].input[6], 255);
  EXPECT_EQ(driver.requests[2].input[6], 0);

  // Any status the block carries passes through; any answer that is short, inconsistent or refused
  // becomes 0xFFFF.
  struct Case {
    Driver::Reply reply;
    std::uint32_t status;
  } cases[] = {
      {{Block({0x6A, 0x82}, 2)}, 0x6A82},
      {{Block({0x90}, 1)}, 0xFFFF},                // fewer than the two status bytes
      {{Block({0x01, 0x90, 0x00}, 300)}, 0xFFFF},  // announces more than arrived
      {{Bytes{0x6F, 0x02}}, 0xFFFF},               // shorter than the block header
      {{{}, true}, 0xFFFF},                        // the request refused
  };
  for (const auto& c : cases) {
    d.replies.push_back(c.reply);
    EXPECT_EQ(Exchange(a, {0x00, 0xB0}), c.status);
  }
  DeviceClose(a);
  DeviceClose(b);
}

TEST_F(VendorDriverTest, KindThreeLooksAtNoByteTheDriverDidNotReturn) {
  // Under the address sanitizer, the bytes of an answer buffer the driver left unfilled are
  // unaddressable: a length field taken from a header cut short stops the test.
  support::Unreceived unreceived;
  // The control wrapper forwards requests to `driver` and marks the unfilled part of each answer
  // buffer, so reading past what was returned is caught.
  support::UnreceivedControl control(driver, unreceived);
  devicelink::GetState().platform.deviceControl = &control;
  // Under class 2, "usb1" opens wdk0601t1, the first name tried.
  auto& d = Add("\\\\.\\wdk0601t1", 1);
  DeviceHandle* h = DeviceOpen("usb1", 0, 0);
  ASSERT_TRUE(IsValidHandle(h));
  for (const Bytes& answer : {Bytes{0x6F, 0x02}, Bytes{0x6F}, Bytes{}, Block({0x90, 0x00}, 2)}) {
    d.replies.push_back({answer});
    // Answers of 2, 1 and 0 bytes are cut-short headers and fail; only the full 12-byte block
    // succeeds.
    EXPECT_EQ(Exchange(h, {0x00, 0xB0}), answer.size() > 2 ? 0x9000u : 0xFFFFu) << answer.size();
  }
  DeviceClose(h);
}

// Class 8 gives the control kind: each exchange is one control request carrying a reader frame.
TEST_F(VendorDriverTest, KindEightCarriesTheFrameInAControlRequest) {
  auto& d = Add("\\\\.\\doraz1", 8);
  DeviceHandle* h = DeviceOpen("usb1", 0, 0);
  ASSERT_TRUE(IsValidHandle(h));
  d.replies.push_back({Frame({0x11, 0x22, 0x33}, 0x9000)});
  Bytes data;
  EXPECT_EQ(Exchange(h, {0x00, 0xB0, 0x00, 0x00, 0x03}, &data), 0x9000u);
  EXPECT_EQ(data, (Bytes{0x11, 0x22, 0x33}));
  const auto& request = driver.requests.back();
  EXPECT_EQ(request.code, 0x312004u);
  // The frame carries the command directly after 12 00 05, with no 0x80 prefix as in the probe.
  EXPECT_EQ(request.input, (Bytes{0x12, 0x00, 0x05, 0x00, 0xB0, 0x00, 0x00, 0x03}));
  EXPECT_EQ(request.outputSize, 263u);

  // A four-byte answer is shorter than the three header bytes plus SW1 SW2, so it fails with a
  // length of 0 and no data.
  d.replies.push_back({Bytes{0x12, 0x00, 0x00, 0x90}});  // four bytes: too short
  EXPECT_EQ(Exchange(h, {0x00, 0xB0}, &data), 0xFFFFu);
  EXPECT_TRUE(data.empty());
  d.replies.push_back({{}, true});
  EXPECT_EQ(Exchange(h, {0x00, 0xB0}), 0xFFFFu);
  DeviceClose(h);
}

TEST_F(VendorDriverTest, KindNineRestartsAHungReader) {
  // Only entries whose hardware identifier names PID_0A01 match, compared without regard to case:
  // 1-2 is lowercase and 1-3 matches too, while 1-1 is a different product.
  installer.devices = {
      {"1-1", {"USB\\VID_163C&PID_0A02&REV_0100", "USB\\VID_163C&PID_0A02"}},
      {"1-2", {"usb\\vid_163c&pid_0a01&rev_0200", "usb\\vid_163c&pid_0a01"}},
      {"1-3", {"USB\\VID_163C&PID_0A01"}},
  };
  // Class 9 gives the restart kind on wdk0601t1.
  auto& d = Add("\\\\.\\wdk0601t1", 9);
  DeviceHandle* h = DeviceOpen("usb1", 0, 0);
  ASSERT_TRUE(IsValidHandle(h));

  d.replies.push_back({Frame({0x42}, 0x9000)});
  Bytes data;
  EXPECT_EQ(Exchange(h, {0x00, 0xB0}, &data), 0x9000u);
  EXPECT_EQ(data, (Bytes{0x42}));
  // Statuses other than the restart signal pass through with the card as their source.
  d.replies.push_back({Frame({}, 0x5152)});
  EXPECT_EQ(Exchange(h, {0x00, 0xB0}), 0x5152u);
  EXPECT_EQ(DeviceLastResultSource(), DEVICELINK_SOURCE_CARD);
  d.replies.push_back({Frame({}, 0x6A82)});
  EXPECT_EQ(Exchange(h, {0x00, 0xB0}), 0x6A82u);
  // 512 bytes exceeds what this kind accepts, so it fails with 0xFFFF.
  d.replies.push_back({Bytes(512, 0x90)});  // 512 bytes is one too many
  EXPECT_EQ(Exchange(h, {0x00, 0xB0}), 0xFFFFu);
  // Data ending in 51 51 is no restart signal: the handle stays open and says so.
  d.replies.push_back({Frame({0x42}, 0x5151)});
  // 5151 after data is reported as busy (0x6FF0) and no restart is attempted.
  EXPECT_EQ(Exchange(h, {0x00, 0xB0}, &data), 0x6FF0u);
  EXPECT_TRUE(driver.IsOpen("\\\\.\\wdk0601t1"));
  EXPECT_TRUE(installer.restarted.empty());

  d.failResetRequest = true;
  d.replies.push_back({Frame({}, 0x5151)});
  // A refused reset request returns 0x5100 and keeps the handle open.
  EXPECT_EQ(Exchange(h, {0x00, 0xB0}), 0x5100u);
  EXPECT_TRUE(driver.IsOpen("\\\\.\\wdk0601t1"));

  d.failResetRequest = false;
  d.replies.push_back({Frame({}, 0x5151)});
  // A successful reset closes the device through the 0x22001F request and restarts the reader, so
  // `h` is not closed again here.
  EXPECT_EQ(Exchange(h, {0x00, 0xB0}), 0x5151u);  // the handle is gone now
  EXPECT_EQ(driver.requests.back().code, 0x22001Fu);
  EXPECT_FALSE(driver.IsOpen("\\\\.\\wdk0601t1"));
  EXPECT_EQ(installer.listedClasses, std::vector<std::string>{std::string(platform::kSmartCardReaderClass)});
  // The smart-card reader class is listed and only 1-2, the first match, is restarted, even though
  // 1-3 matches as well.
  EXPECT_EQ(installer.restarted, std::vector<std::string>{"1-2"});  // the first match only
}

// Class 0 opens USB readers by index into the enumerated interfaces: usbN uses index N-1.
TEST_F(VendorDriverTest, LegacyPlatformOpensUsbThroughTheInterfaceClass) {
  os.SetClass(0);
  driver.interfaces = {"\\\\?\\if#0", "\\\\?\\if#1", "\\\\?\\if#2"};
  driver.devices["\\\\?\\if#2"].classAnswer = {0x08};
  // The second interface is marked absent so that opening it fails.
  driver.devices["\\\\?\\if#1"].exists = false;

  // usb4 and usb0 attempt no open at all, as opensTried later shows only two entries.
  EXPECT_EQ(DeviceOpen("usb4", 0, 0), kInvalidDeviceHandle);  // no interface at index 3
  EXPECT_EQ(DeviceOpen("usb0", 0, 0), kInvalidDeviceHandle);
  // Index 1 fails to open and the next interface, if#2, opens instead.
  DeviceHandle* h = DeviceOpen("usb2", 0, 0);  // index 1 is gone: the next one opens
  ASSERT_TRUE(IsValidHandle(h));
  EXPECT_EQ(driver.opensTried, (std::vector<std::string>{"\\\\?\\if#1", "\\\\?\\if#2"}));
  EXPECT_EQ(h->kind, kKindVendorControl);
  // On the legacy platform the target starts at 0 instead of 0x12.
  EXPECT_EQ(h->target, 0);
  EXPECT_EQ(h->deviceNumber, 2);
  DeviceClose(h);
}

// The block kind on the legacy platform writes the block as a file write and then reads answers,
// pausing between reads.
TEST_F(VendorDriverTest, LegacyBlocksAreReadUntilTheReaderAnswers) {
  os.SetClass(0);
  driver.interfaces = {"\\\\?\\if#0"};
  auto& d = driver.devices["\\\\?\\if#0"];
  d.classAnswer = {0x01};
  DeviceHandle* h = DeviceOpen("usb1", 0, 0);
  ASSERT_TRUE(IsValidHandle(h));
  // A separate file sequence supplies byte 6 of the written block.
  devicelink::GetState().vendorDriver.fileSequence = 7;

  // A lone type byte, or a stated length under 2, counts as no answer yet, and reading goes on
  // after a pause.
  d.replies.push_back({Bytes{0x6F}});              // one byte: not yet
  d.replies.push_back({Bytes{0x6F, 0x01, 0x00}});  // length below 2: not yet
  d.replies.push_back({Block({0x5A, 0x90, 0x00}, 3)});
  Bytes data;
  EXPECT_EQ(Exchange(h, {0x00, 0xB0, 0x00, 0x00, 0x01}, &data), 0x9000u);
  EXPECT_EQ(data, (Bytes{0x5A}));
  ASSERT_EQ(driver.writes.size(), 1u);
  EXPECT_EQ(driver.writes[0].second,
            (Bytes{0x6F, 0x05, 0, 0, 0, 0, 7, 0, 0, 0, 0x00, 0xB0, 0x00, 0x00, 0x01}));
  // Three reads took two pauses of 100 ms: there is no pause before the first read.
  EXPECT_EQ(clock.pauses, (std::vector<std::uint32_t>{100, 100}));

  // A reader that never has an answer ends after 500 reads with a failure, not a count.
  clock.pauses.clear();
  const int readsBefore = driver.reads;
  // More replies are queued than the limit allows, so the 500-read limit is what ends the
  // exchange.
  for (int i = 0; i < 600; ++i) d.replies.push_back({Bytes{0x6F}});
  EXPECT_EQ(Exchange(h, {0x00, 0xB0}), 0xFFFFu);
  EXPECT_EQ(driver.reads - readsBefore, 500);
  // 500 reads take 499 pauses, one between each pair.
  EXPECT_EQ(clock.pauses.size(), 499u);
  d.replies.clear();
  // An empty read ends the exchange at once instead of counting as "not yet".
  d.replies.push_back({Bytes{}});  // an empty answer fails at once
  EXPECT_EQ(Exchange(h, {0x00, 0xB0}), 0xFFFFu);
  DeviceClose(h);
}

// ---------------------------------------------------------------------------------------
// The Linux facility

using testsupport::TempFolder;

void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  // The temporary stream flushes and closes at the end of the statement, so the file is complete
  // once WriteFile returns.
  std::ofstream(file) << text << "\n";
}

// Share modes map to locks on the opened file: any number of shared holders, or one exclusive
// holder alone.
TEST(VendorDriverLinux, SharedAndExclusiveLocksExcludeEachOther) {
  TempFolder tmp;
  const std::string node = tmp.path() + "/doraz1";
  WriteFile(node, "");
  using platform::ShareMode;
  const auto open = [&](ShareMode m) { return platform::OpenSharedNode(node, m); };

  const platform::OsHandle s1 = open(ShareMode::kShared);
  const platform::OsHandle s2 = open(ShareMode::kShared);
  ASSERT_GE(s1, 0);
  ASSERT_GE(s2, 0);
  EXPECT_EQ(open(ShareMode::kExclusive), platform::kInvalidOsHandle);
  close(static_cast<int>(s1));
  close(static_cast<int>(s2));
  const platform::OsHandle x = open(ShareMode::kExclusive);
  ASSERT_GE(x, 0);
  EXPECT_EQ(open(ShareMode::kShared), platform::kInvalidOsHandle);
  EXPECT_EQ(open(ShareMode::kExclusive), platform::kInvalidOsHandle);
  // A regular file is no driver: its control request is refused, not faked.
  std::uint8_t out[128];
  std::uint32_t returned = 77;
  // A regular file refuses the driver's control request, and the returned count stays at its
  // earlier value of 77.
  EXPECT_FALSE(platform::RealDeviceControl().Control(x, 0x220010, {}, out, &returned));
  EXPECT_EQ(returned, 77u);
  close(static_cast<int>(x));
  EXPECT_EQ(platform::OpenSharedNode(tmp.path() + "/missing", ShareMode::kShared),
            platform::kInvalidOsHandle);
}

TEST(VendorDriverLinux, InstallerFindsTheSmartCardInterfaceAndResetsItsNode) {
  TempFolder tmp;
  const fs::path usb = tmp.path() + "/devices";
  // 1-1: the same identifiers as a HID reader only; 1-4.2: the smart-card reader.
  const auto device = [&](const std::string& name, const std::string& cls, const std::string& bus,
                          const std::string& dev) {
    // Each fake device gets vendor, product and revision files, bus and device numbers, and one
    // interface carrying a class code.
    WriteFile(usb / name / "idVendor", "163c");
    WriteFile(usb / name / "idProduct", "0a01");
    WriteFile(usb / name / "bcdDevice", "01a0");
    WriteFile(usb / name / "busnum", bus);
    WriteFile(usb / name / "devnum", dev);
    WriteFile(usb / name / (name + ":1.0") / "bInterfaceClass", cls);
  };
  // Interface class 03 is HID and 0b is smart card; only the latter should be found.
  device("1-1", "03", "1", "3");
  device("1-4.2", "0b", "2", "17");
  // The root hub has no interface directory, so it is skipped.
  WriteFile(usb / "usb1" / "idVendor", "1d6b");
  WriteFile(usb / "usb1" / "idProduct", "0002");

  std::vector<std::string> resets;
  // The third argument replaces the real reset: it records the device node it was given and
  // reports success.
  auto installer = platform::MakeUsbDeviceInstaller(usb.string(), "/dev/bus/usb",
                                                    [&](const std::string& node) {
                                                      resets.push_back(node);
                                                      return true;
                                                    });
  // An unknown class GUID lists nothing.
  EXPECT_TRUE(installer->ListPresent("{00000000-0000-0000-0000-000000000000}").empty());
  const auto found = installer->ListPresent(platform::kSmartCardReaderClass);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].instance, "1-4.2");
  // Hardware identifiers are built in uppercase from idVendor, idProduct and bcdDevice, with and
  // without the revision.
  EXPECT_EQ(found[0].hardwareIds,
            (std::vector<std::string>{"USB\\VID_163C&PID_0A01&REV_01A0", "USB\\VID_163C&PID_0A01"}));

  // The transport's restart reaches the reset of that node through the installer.
  devicelink::ResetState();
  // The real installer is placed into fresh state so that ReaderRestart uses it; the ResetState
  // that follows drops the pointer before `installer` goes out of scope.
  devicelink::GetState().platform.deviceInstaller = installer.get();
  devicelink::ReaderRestart();
  devicelink::ResetState();
  // Bus 2 and device 17 are zero-padded to three digits under the node root.
  EXPECT_EQ(resets, std::vector<std::string>{"/dev/bus/usb/002/017"});
  // An instance name that climbs out of the device tree is refused.
  EXPECT_FALSE(installer->Restart("../etc"));

  // Without the seam the reset is a real ioctl: on a node that is no USB device it fails.
  WriteFile(tmp.path() + "/bus/002/017", "");
  // With no reset function, Restart performs a real ioctl on the regular file created above, and
  // that fails.
  auto real = platform::MakeUsbDeviceInstaller(usb.string(), tmp.path() + "/bus");
  EXPECT_FALSE(real->Restart("1-4.2"));
}

}  // namespace

namespace {

// One trace event, with its bytes copied so the record outlives the hook call.
struct Traced {
  devicelink::TraceDirection direction;
  std::string transport;
  Bytes bytes;
};

// `context` is the vector passed to SetTraceHook; each event is appended in the order it arrives.
void Record(void* context, const devicelink::TraceEvent& e) {
  static_cast<std::vector<Traced>*>(context)->push_back(
      {e.direction, e.transport, Bytes(e.bytes.begin(), e.bytes.end())});
}

// On the control kind, one exchange produces exactly two events: the request frame going out and
// the reply frame coming back.
TEST_F(VendorDriverTest, EveryFrameReachesTheTraceHook) {
  auto& d = Add("\\\\.\\doraz1", 8);
  DeviceHandle* h = DeviceOpen("usb1", 0, 0);
  ASSERT_TRUE(IsValidHandle(h));
  std::vector<Traced> seen;
  devicelink::SetTraceHook(&Record, &seen);
  d.replies.push_back({Frame({0x07}, 0x9000)});
  EXPECT_EQ(Exchange(h, {0x00, 0xB0, 0x00, 0x00, 0x01}), 0x9000u);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].direction, devicelink::TraceDirection::kToReader);
  EXPECT_EQ(seen[0].transport, "driver");
  // The traced outgoing bytes are the request frame as sent, not the bare command.
  EXPECT_EQ(seen[0].bytes, (Bytes{0x12, 0x00, 0x05, 0x00, 0xB0, 0x00, 0x00, 0x01}));
  EXPECT_EQ(seen[1].direction, devicelink::TraceDirection::kFromReader);
  EXPECT_EQ(seen[1].bytes, Frame({0x07}, 0x9000));
  DeviceClose(h);
}

}  // namespace
