// The reader version check (button 1057): the library's connection closed and reopened
// around it, the reader asked over DeviceLink (a simulated HID reader), the result text and
// the upgrade advice.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/simulated_hid.h"
#include "devicelink/state.h"
#include "platform/sim/byte_stream.h"
#include "platform/sim/hid.h"
#include "tests/support/dialog_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace id = readerdemo::id;

const Bytes kSerialCommand = {0x00, 0x19, 0x01, 0x01, 0x14};
const Bytes kFirmwareCommand = {0x00, 0x19, 0x00, 0x00, 0x00};
const std::string kAdvice = "提           示：建议升级固件版本！";

// A firmware text whose bytes 18 to 23 are `slice`.
std::string Firmware(const std::string& slice) { return "RDX-M2-FW-2019-01-" + slice + " 2021"; }

Bytes WithStatus(const std::string& text, std::uint16_t status) {
  Bytes answer(text.begin(), text.end());
  answer.push_back(static_cast<std::uint8_t>(status >> 8));
  answer.push_back(static_cast<std::uint8_t>(status & 0xFF));
  return answer;
}

std::string Result(const std::string& serial, const std::string& slice, const std::string& advice = "") {
  return "设备序列号：" + serial + "\r\n固件版本号：" + slice + "\r\n" + advice;
}

class VersionCheck : public testsupport::DialogFixture {
 protected:
  void SetUp() override {
    devicelink::ResetState();
    devicelink::GetState().platform.hid = &hid;
    devicelink::GetState().platform.byteStream = &stream;
  }
  void TearDown() override {
    devicelink::ResetState();
    DialogFixture::TearDown();
  }

  // Plugs in a reader that answers the two commands.
  void AddReader(const Bytes& serialAnswer, const Bytes& firmwareAnswer) {
    platform::sim::SimHidDevice reader;
    reader.answer = [=, this](const Bytes& command) {
      commands.push_back(command);
      if (command == kSerialCommand) return serialAnswer;
      if (command == kFirmwareCommand) return firmwareAnswer;
      return WithStatus("", 0x6D00);
    };
    device = hid.Add(reader);
  }
  void AddReader(const std::string& serial, const std::string& firmware) {
    AddReader(WithStatus(serial, 0x9000), WithStatus(firmware, 0x9000));
  }

  // The library entries called, without the class queries.
  std::vector<std::string> LibraryCalls() const {
    std::vector<std::string> out;
    for (const std::string& e : readerdouble::CalledEntries())
      if (e != "IC_GetClassName") out.push_back(e);
    return out;
  }
  std::string ButtonText() const { return testsupport::U8(host->GetText(id::kOpenClose)); }

  platform::sim::SimHidDevices hid;
  platform::sim::SimByteStream stream;
  std::vector<Bytes> commands;
  int device = -1;
};

TEST_F(VersionCheck, OtherReaderClassIsRefusedWithoutTouchingTheReader) {
  ShowOpen(0x3131);
  AddReader("SN1", Firmware("V09B04"));
  dialog->OnVersionCheck();
  EXPECT_EQ(Messages(), std::vector<std::string>{"该类型读卡器不支持！"});
  EXPECT_TRUE(LibraryCalls().empty());
  EXPECT_TRUE(hid.opened.empty());
  EXPECT_EQ(ButtonText(), "关闭设备");
}

TEST_F(VersionCheck, ShowsSerialNumberAndVersionBetweenCloseAndReopen) {
  ShowOpen(readerdemo::kScannerReaderClass);
  AddReader("SN20230001", Firmware("V09B04"));
  host->Click(id::kVersionCheck);

  EXPECT_EQ(Messages(), std::vector<std::string>{Result("SN20230001", "V09B04")});
  EXPECT_EQ(LibraryCalls(), (std::vector<std::string>{"rdx_closedevice", "rdx_opendevice"}));
  EXPECT_EQ(ButtonText(), "关闭设备");

  // Both commands went to the reader's "HID1" with address byte 0, and it was closed.
  EXPECT_EQ(commands, (std::vector<Bytes>{kSerialCommand, kFirmwareCommand}));
  for (const Bytes& report : hid.At(device).received) EXPECT_EQ(report[1], 0x00);
  ASSERT_EQ(hid.opened.size(), 1u);
  ASSERT_FALSE(stream.calls.empty());
  EXPECT_EQ(stream.calls.back().op, platform::sim::SimByteStream::Op::kClose);
  EXPECT_EQ(stream.calls.back().handle, hid.opened.begin()->first);
}

TEST_F(VersionCheck, ReaderThatCannotBeOpenedLeavesTheLibraryClosed) {
  ShowOpen(readerdemo::kScannerReaderClass);
  testing::internal::CaptureStderr();
  host->Click(id::kVersionCheck);
  // The message box is unchanged; the reason goes to standard error beside it.
  EXPECT_EQ(Messages(), std::vector<std::string>{"打开设备失败"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "readerdemo: cannot open HID1: no HID reader 1 (0 HID readers of vendor 163C present)\n");
  EXPECT_EQ(LibraryCalls(), std::vector<std::string>{"rdx_closedevice"});
  EXPECT_EQ(ButtonText(), "打开设备");
}

TEST_F(VersionCheck, FailedQueriesAreReportedAndTheResultShownAnyway) {
  ShowOpen(readerdemo::kScannerReaderClass);
  // The serial query is refused with data, the firmware answer is too short to hold a status.
  AddReader(WithStatus("ABC", 0x6A82), Bytes{0x90});
  host->Click(id::kVersionCheck);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"获取设备序列号失败", "获取设备固件版本失败",
                                                  Result("ABC", "")}));
  EXPECT_EQ(LibraryCalls(), (std::vector<std::string>{"rdx_closedevice", "rdx_opendevice"}));
}

TEST_F(VersionCheck, UpgradeAdviceForOldFirmware) {
  struct Case {
    std::string firmware;
    std::string slice;
    bool advice;
  };
  const Case cases[] = {
      {Firmware("V08Z99"), "V08Z99", true},   // major 8, whatever follows
      {Firmware("V09A03"), "V09A03", true},   // minor 10
      {Firmware("V09B03"), "V09B03", true},   // minor 11, build 3
      {Firmware("V09B04"), "V09B04", false},  // minor 11, build 4
      {Firmware("V09C00"), "V09C00", false},  // minor 12
      {Firmware("V07F99"), "V07F99", false},  // major 7
      {Firmware("V0X101"), "V0X101", false},  // major not a digit
      {"RDX-M2-FW-2019", "", false},          // shorter than 19 bytes: empty slice
  };
  ShowOpen(readerdemo::kScannerReaderClass);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    // Each check leaves the library's connection open again, ready for the next one.
    host->ClearMessages();
    hid = {};
    AddReader("SN7", c.firmware);
    host->Click(id::kVersionCheck);
    EXPECT_EQ(Messages(), std::vector<std::string>{Result("SN7", c.slice, c.advice ? kAdvice : "")});
  }
}

TEST_F(VersionCheck, RefusedCloseStillRunsTheCheckAndClosesAfterwards) {
  ShowOpen(readerdemo::kScannerReaderClass);
  AddReader("SN1", Firmware("V09B04"));
  int closes = 0;
  readerdouble::On("rdx_closedevice", [&closes](const readerdouble::Call&) { return closes++ == 0 ? -1 : 0; });
  host->Click(id::kVersionCheck);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[1], Result("SN1", "V09B04"));
  EXPECT_EQ(LibraryCalls(), (std::vector<std::string>{"rdx_closedevice", "rdx_closedevice"}));
  EXPECT_EQ(ButtonText(), "打开设备");
}

// The demonstration's simulated reader, reached only when its variable is set.
class SimulatedHidReader : public testsupport::DialogFixture {
 protected:
  void TearDown() override {
    unsetenv(readerdemo::kSimulatedHidVariable);
    devicelink::ResetState();
    DialogFixture::TearDown();
  }
};

TEST_F(SimulatedHidReader, AnswersTheVersionCheckOnlyWhenAskedFor) {
  devicelink::ResetState();
  // Unset, empty or 0 leave the machine's devices in place; any value but 1 is refused.
  struct Case {
    const char* value;  // null: unset
    std::string error;
  };
  const std::string refused = "READERDEMO_SIMULATED_HID must be 0 or 1, not ";
  for (const Case& c : {Case{nullptr, ""}, Case{"", ""}, Case{"0", ""}, Case{"yes", refused + "\"yes\""},
                        Case{"true", refused + "\"true\""}, Case{"01", refused + "\"01\""},
                        Case{" 1", refused + "\" 1\""}}) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    if (c.value == nullptr)
      unsetenv(readerdemo::kSimulatedHidVariable);
    else
      setenv(readerdemo::kSimulatedHidVariable, c.value, 1);
    const readerdemo::SimulatedHidChoice choice = readerdemo::InstallSimulatedHidReaderIfAsked();
    EXPECT_FALSE(choice.installed);
    EXPECT_EQ(choice.error, c.error);
    EXPECT_EQ(devicelink::GetState().platform.hid, &platform::RealHidDevices());
  }
  setenv(readerdemo::kSimulatedHidVariable, "1", 1);
  const readerdemo::SimulatedHidChoice choice = readerdemo::InstallSimulatedHidReaderIfAsked();
  EXPECT_TRUE(choice.installed);
  EXPECT_EQ(choice.error, "");
  ShowOpen(readerdemo::kScannerReaderClass);
  host->Click(id::kVersionCheck);
  EXPECT_EQ(Messages(), std::vector<std::string>{Result("RDXM2SIM00000001", "V09B04")});
}

}  // namespace
