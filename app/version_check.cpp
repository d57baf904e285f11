// The reader version check: asks the reader itself, over DeviceLink, for its serial number
// and firmware version, and advises a firmware upgrade for old versions. The library's
// connection to the reader is closed around it through the open/close handler.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/reader_demo_dlg.h"
#include "app/text_format.h"
#include "devicelink/device_link.h"
#include "platform/gbk.h"

namespace readerdemo {
namespace {

constexpr std::uint32_t kStatusSuccess = 0x9000;
constexpr std::uint8_t kReadSerialNumber[5] = {0x00, 0x19, 0x01, 0x01, 0x14};
constexpr std::uint8_t kReadFirmwareVersion[5] = {0x00, 0x19, 0x00, 0x00, 0x00};
constexpr std::size_t kCommandLength = 5;

// Where the version digits stand in the firmware text, and how many.
constexpr std::size_t kSliceOffset = 18;
constexpr std::size_t kSliceLength = 6;

// Writes DeviceLink's reason for the failure of `what` to standard error, beside the message
// box that reports it without one.
void ReportDeviceFailure(const char* what) {
  const char* reason = DeviceLastError();
  if (reason[0] != '\0') std::fprintf(stderr, "readerdemo: %s: %s\n", what, reason);
}

// Sends one 5-byte command and copies the answer (as many bytes as the reader says) into
// `text`, whatever the status; returns whether the reader answered 0x9000.
bool AskReader(DeviceHandle* reader, std::uint8_t (&command)[512], const std::uint8_t (&bytes)[5],
               char (&text)[256]) {
  std::memcpy(command, bytes, sizeof bytes);
  std::uint8_t response[1024] = {};
  std::uint8_t responseLen = 0;
  const std::uint32_t status =
      DeviceExchange(reader, kCommandLength, command, &responseLen, response, sizeof response);
  // At most 255 bytes: the text keeps its terminating zero.
  std::memcpy(text, response, responseLen);
  if (status != kStatusSuccess) ReportDeviceFailure("the version check's exchange failed");
  return status == kStatusSuccess;
}

// Whether a firmware version slice (major digit at 2, minor hex digit at 3, build at 4-5)
// is old enough to advise an upgrade.
bool NeedsUpgrade(const char (&slice)[16]) {
  const int major = slice[2] - '0';
  const int minorCode = static_cast<unsigned char>(slice[3]);
  const int minor = minorCode >= 'A' ? minorCode - 55 : minorCode - 48;
  const char build[3] = {slice[4], slice[5], '\0'};
  const int buildNumber = static_cast<int>(std::strtol(build, nullptr, 10));
  if (major == 8) return true;
  if (major != 9) return false;
  return minor < 11 || (minor == 11 && buildNumber < 4);
}

}  // namespace

void ReaderDemoDlg::OnVersionCheck() {
  if (!EntryBound(api.IC_GetClassName)) return;
  if ((api.IC_GetClassName() & 0xFFFF) != kScannerReaderClass) {
    Message(G("该类型读卡器不支持！"));
    return;
  }

  // The reader is open through the library while this button can be pressed: close it so
  // the device is free. The outcome is not examined.
  OnOpenCloseDevice();

  DeviceHandle* reader = DeviceOpen("HID1", 0, 0);
  if (!IsValidHandle(reader)) {
    ReportDeviceFailure("cannot open HID1");
    Message(G("打开设备失败"));
    return;
  }

  std::uint8_t command[512] = {};
  char serialNumber[256] = {};
  char firmwareVersion[256] = {};
  DeviceSelectTarget(reader, 0);
  if (!AskReader(reader, command, kReadSerialNumber, serialNumber)) {
    Message(G("获取设备序列号失败"));
  }
  if (!AskReader(reader, command, kReadFirmwareVersion, firmwareVersion)) {
    Message(G("获取设备固件版本失败"));
  }
  DeviceClose(reader);

  char slice[16] = {};
  std::memcpy(slice, firmwareVersion + kSliceOffset, kSliceLength);
  const std::string advice = NeedsUpgrade(slice) ? G("提           示：建议升级固件版本！") : std::string();
  Message(FormatGbk("设备序列号：%s\r\n固件版本号：%s\r\n%s", serialNumber, slice, advice));

  // Reopens the library's connection with the region now selected.
  OnOpenCloseDevice();
}

}  // namespace readerdemo
