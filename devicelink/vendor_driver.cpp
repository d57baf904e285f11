// Vendor driver devices: the open by device object or interface class, the driver class
// query that decides the kind, and the four exchange styles.

#include "devicelink/vendor_driver.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "devicelink/platform_io.h"
#include "devicelink/result_source.h"
#include "devicelink/last_error.h"
#include "devicelink/state.h"
#include "devicelink/status.h"
#include "devicelink/trace.h"
#include "platform/ascii.h"
#include "platform/device_path.h"

namespace devicelink {
namespace {

constexpr std::uint32_t kClassQuery = 0x220010;
constexpr std::uint32_t kSecondClassQuery = 0x312000;
constexpr std::uint32_t kBlockExchange = 0x220014;
constexpr std::uint32_t kFrameExchange = 0x312004;
constexpr std::uint32_t kResetRequest = 0x22001F;

constexpr std::uint8_t kReaderTarget = 0x12;
constexpr std::uint8_t kReaderCommandBlock = 0x6F;
constexpr std::size_t kFrameHeaderSize = 3;     // target, high length byte, length
constexpr std::size_t kFrameTrailerSize = 2;    // SW1 SW2
constexpr std::size_t kBlockHeaderSize = 10;
constexpr std::size_t kFileAnswerSize = 260;
constexpr std::size_t kBlockAnswerSize = 8096;
constexpr std::size_t kControlAnswerSize = 263;
constexpr std::size_t kRestartAnswerSize = 512;
constexpr std::uint32_t kStatusBusy = 0x6FF0;

constexpr std::string_view kInterfaceClass = "{00873FDF-61A8-11D1-AA5E-00C04FB1728B}";
constexpr std::string_view kRestartHardwareId = "USB\\VID_163C&PID_0A01";
constexpr std::uint8_t kProbe[5] = {0x80, 0x19, 0x00, 0x00, 0x00};

// The device object path formats, and which of them each path type tries in order.
enum class PathType { kUsbLegacy = 1, kVizorOvo = 2, kUsb = 3, kZedodev = 4, kRivaza = 6 };

std::vector<const char*> PathFormats(PathType type) {
  switch (type) {
    case PathType::kUsbLegacy: return {"\\\\.\\doraz%d", "\\\\.\\zedodev%d", "\\\\.\\rivaza%d"};
    case PathType::kVizorOvo: return {"\\\\.\\VizorOvo%d"};
    case PathType::kUsb:
      return {"\\\\.\\wdk0601t%d", "\\\\.\\zedodev%d", "\\\\.\\doraz%d", "\\\\.\\rivaza%d"};
    case PathType::kZedodev: return {"\\\\.\\zedodev%d"};
    case PathType::kRivaza: return {"\\\\.\\rivaza%d"};
  }
  return {};
}

using platform::DecimalByteAt;
using platform::StartsWithIgnoringCase;

platform::ShareMode ShareModeOf(std::uint32_t param) {
  return (param & 0xFFFF) == 1 ? platform::ShareMode::kShared : platform::ShareMode::kExclusive;
}

// Tries the device object paths of `type` for `number`; the first that opens is the device.
platform::OsHandle VendorPathOpen(std::uint8_t number, platform::ShareMode share, PathType type) {
  auto& control = *GetState().platform.deviceControl;
  std::string tried;
  for (const char* format : PathFormats(type)) {
    char path[64];
    // Device object names carry the number as a signed byte: 200 prints as -56.
    std::snprintf(path, sizeof path, format, static_cast<int>(static_cast<std::int8_t>(number)));
    const platform::OsHandle device = control.Open(path, share);
    if (device != platform::kInvalidOsHandle) return device;
    tried += (tried.empty() ? "" : ", ") + platform::MapDevicePath(path);
  }
  SetLastErrorIfEmpty("no vendor driver device object " + tried);
  return platform::kInvalidOsHandle;
}

// The driver class code: the first byte of the class query's answer; the second query is
// asked when the first gives no byte or a 0.
std::uint8_t QueryDriverClass(platform::OsHandle device) {
  // Each query has a buffer of its own, so no byte of the first answer is taken for the
  // second; a byte is taken only from a query that answered one.
  std::array<std::uint8_t, kDriverClassAnswerSize> first{};
  std::uint32_t count = 0;
  if (DriverClassQuery(device, kClassQuery, first, &count) == 0 && count != 0 && first[0] != 0) {
    return first[0];
  }
  std::array<std::uint8_t, kDriverClassAnswerSize> second{};
  count = 0;
  return DriverClassQuery(device, kSecondClassQuery, second, &count) == 0 && count != 0 ? second[0] : 0;
}

std::uint8_t KindOfClass(std::uint8_t classCode) {
  switch (classCode) {
    case 1: return kKindVendorBlock;
    case 8: return kKindVendorControl;
    case 9: return kKindVendorRestart;
    default: return kKindVendorFile;
  }
}

void CloseDevice(platform::OsHandle device) { GetState().platform.byteStream->Close(device); }

// Makes the record of an opened device; a kind-1 reader must answer the probe with 0x9000.
// On failure the device is closed.
DeviceHandle* MakeRecord(platform::OsHandle device, std::uint8_t classCode, std::uint8_t number,
                         std::uint32_t param, bool classTargetZero) {
  DeviceHandle* handle = NewDeviceHandle();
  if (handle == nullptr) {
    CloseDevice(device);
    return kInvalidDeviceHandle;
  }
  handle->kind = KindOfClass(classCode);
  handle->osHandle = device;
  handle->deviceNumber = number;
  handle->driverMode = param & 0xFFFF;
  handle->target = classTargetZero && handle->kind != kKindVendorFile ? 0 : kReaderTarget;
  if (handle->kind == kKindVendorFile) {
    std::uint8_t answer[kFileAnswerSize] = {};
    std::uint32_t answerLen = 0;
    std::uint32_t status = kStatusFailure;
    try {
      status = VendorFileExchange(handle, sizeof kProbe, kProbe, &answerLen, answer);
    } catch (...) {  // no memory, or a fault in the trace hook: leave nothing behind
      CloseDevice(device);
      FreeDeviceHandle(handle);
      throw;
    }
    if (status != kStatusSuccess) {
      CloseDevice(device);
      FreeDeviceHandle(handle);
      return kInvalidDeviceHandle;
    }
  }
  return handle;
}

// The legacy platform's open of usb names: the driver's device-interface class, starting at
// the interface of the name's number.
DeviceHandle* VendorInterfaceOpen(std::string_view name, std::uint32_t param) {
  if (name.size() <= 3 || !StartsWithIgnoringCase(name, "usb")) return kInvalidDeviceHandle;
  const std::uint8_t number = DecimalByteAt(name, 3);
  if (number == 0) return kInvalidDeviceHandle;
  auto& control = *GetState().platform.deviceControl;
  const std::vector<std::string> interfaces = control.ListInterfaces(kInterfaceClass);
  if (interfaces.size() < number) return kInvalidDeviceHandle;
  platform::OsHandle device = platform::kInvalidOsHandle;
  for (std::size_t i = number - 1u; i < interfaces.size() && device == platform::kInvalidOsHandle;
       ++i) {
    device = control.Open(interfaces[i], ShareModeOf(param));
  }
  if (device == platform::kInvalidOsHandle) return kInvalidDeviceHandle;
  return MakeRecord(device, QueryDriverClass(device), number, param, /*classTargetZero=*/true);
}

// A reader frame: target, the high and low bytes of the command length, the command.
std::vector<std::uint8_t> ReaderFrame(std::uint8_t target, std::uint8_t highLength,
                                      std::uint32_t cmdLen, const std::uint8_t* cmd) {
  std::vector<std::uint8_t> frame(kFrameHeaderSize + cmdLen);
  frame[0] = target;
  frame[1] = highLength;
  frame[2] = static_cast<std::uint8_t>(cmdLen & 0xFF);
  if (cmdLen != 0) std::memcpy(&frame[kFrameHeaderSize], cmd, cmdLen);
  return frame;
}

// A command block: type 0x6F, the data length (32-bit little-endian), a zero parameter byte,
// the sequence number, a zero 16-bit parameter, a zero parameter byte, the data.
std::vector<std::uint8_t> CommandBlock(std::uint8_t sequence, std::uint32_t cmdLen,
                                       const std::uint8_t* cmd) {
  std::vector<std::uint8_t> block(kBlockHeaderSize + cmdLen, 0);
  block[0] = kReaderCommandBlock;
  for (int i = 0; i < 4; ++i) block[1 + i] = static_cast<std::uint8_t>(cmdLen >> (8 * i));
  block[6] = sequence;
  if (cmdLen != 0) std::memcpy(&block[kBlockHeaderSize], cmd, cmdLen);
  return block;
}

std::uint32_t StatusAt(const std::uint8_t* end) {
  return static_cast<std::uint32_t>(end[-2]) << 8 | end[-1];
}

// Answers a reader frame of `r` bytes (three header bytes, data, SW1 SW2): the data into
// the caller's buffer and the status word, or kStatusResponseTooLarge.
std::uint32_t TakeFrameAnswer(const std::uint8_t* frame, std::size_t r, std::uint32_t* respLen,
                              std::span<std::uint8_t> resp) {
  const std::size_t dataLen = r - kFrameHeaderSize - kFrameTrailerSize;
  if (!CopyResponse(resp, frame + kFrameHeaderSize, dataLen, respLen)) {
    return kStatusResponseTooLarge;
  }
  return FromCard(StatusAt(frame + r));
}

void TraceOut(std::span<const std::uint8_t> bytes) {
  TraceFrame(TraceDirection::kToReader, "driver", bytes);
}
void TraceIn(std::span<const std::uint8_t> bytes) {
  TraceFrame(TraceDirection::kFromReader, "driver", bytes);
}

// Issues a control request carrying a frame or block, and traces both directions.
bool TracedControl(platform::OsHandle device, std::uint32_t code,
                   std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                   std::uint32_t* returned) {
  TraceOut(input);
  if (!GetState().platform.deviceControl->Control(device, code, input, output, returned)) {
    return false;
  }
  TraceIn(output.first(std::min<std::size_t>(*returned, output.size())));
  return true;
}

bool CommandUsable(std::uint32_t cmdLen, const std::uint8_t* cmd) {
  return cmd != nullptr || cmdLen == 0;
}

// The legacy platform's kind-3 exchange: command blocks written and read as a file.
std::uint32_t LegacyBlockExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                  const std::uint8_t* cmd, std::uint32_t* respLen,
                                  std::span<std::uint8_t> resp) {
  auto& state = GetState();
  const std::vector<std::uint8_t> block = CommandBlock(state.vendorDriver.fileSequence++, cmdLen, cmd);
  std::uint32_t written = 0;
  if (!PlatformWrite(handle->osHandle, block.data(), static_cast<std::uint32_t>(block.size()),
                     &written) ||
      written == 0) {
    return kStatusFailure;
  }
  TraceOut(block);
  std::vector<std::uint8_t> answer(kBlockAnswerSize, 0);
  const auto& limits = state.vendorDriver.limits;
  for (int attempt = 0; attempt < limits.legacyBlockReads; ++attempt) {
    if (attempt != 0) state.platform.clock->SleepMs(limits.legacyReadPauseMs);
    std::uint32_t got = 0;
    if (!PlatformRead(handle->osHandle, answer.data(), static_cast<std::uint32_t>(answer.size()),
                      &got) ||
        got == 0) {
      return kStatusFailure;
    }
    got = std::min<std::uint32_t>(got, static_cast<std::uint32_t>(answer.size()));
    TraceIn(std::span(answer).first(got));
    if (got < 2 || answer[1] < 2) continue;  // the reader has nothing to say yet
    const std::size_t dataLen = answer[1] - 2u;
    // The announced data must lie within what arrived, and the status bytes after it.
    if (kBlockHeaderSize + dataLen > got) return kStatusFailure;
    if (!CopyResponse(resp, &answer[kBlockHeaderSize], dataLen, respLen)) {
      return kStatusResponseTooLarge;
    }
    return FromCard(StatusAt(answer.data() + got));
  }
  // Still nothing after every read: a failure, not a count of bytes.
  return kStatusFailure;
}

}  // namespace

std::uint32_t DriverClassQuery(platform::OsHandle device, std::uint32_t code,
                               std::span<std::uint8_t, kDriverClassAnswerSize> answer,
                               std::uint32_t* count) {
  std::uint32_t returned = 0;
  if (!GetState().platform.deviceControl->Control(device, code, {}, answer, &returned)) return 3;
  if (count != nullptr) *count = std::min<std::uint32_t>(returned, kDriverClassAnswerSize);
  return 0;
}

DeviceHandle* VendorDriverOpen(const char* name, std::uint32_t param) {
  if (name == nullptr) return kInvalidDeviceHandle;
  const std::string_view text(name);
  const std::uint8_t platformClass = PlatformClass();

  PathType type;
  std::uint8_t number;
  if (platformClass == kPlatformClassModern) {
    if (text.size() < 4 || !StartsWithIgnoringCase(text, "usb")) return kInvalidDeviceHandle;
    type = PathType::kUsb;
    number = DecimalByteAt(text, 3);
  } else if (platformClass == kPlatformClass9x && StartsWithIgnoringCase(text, "usb")) {
    return VendorInterfaceOpen(text, param);
  } else if (text.size() >= 4 && StartsWithIgnoringCase(text, "usb")) {
    type = PathType::kUsbLegacy;
    number = DecimalByteAt(text, 3);
  } else if (text.size() >= 9 && StartsWithIgnoringCase(text, "vizorovo")) {
    type = PathType::kVizorOvo;
    number = DecimalByteAt(text, 8);
  } else if (text.size() >= 8 && StartsWithIgnoringCase(text, "zedodev")) {
    type = PathType::kZedodev;
    number = DecimalByteAt(text, 7);
  } else if (text.size() >= 7 && StartsWithIgnoringCase(text, "rivaza")) {
    type = PathType::kRivaza;
    number = DecimalByteAt(text, 6);
  } else {
    return kInvalidDeviceHandle;
  }
  if (number == 0) return kInvalidDeviceHandle;

  const platform::OsHandle device = VendorPathOpen(number, ShareModeOf(param), type);
  if (device == platform::kInvalidOsHandle) return kInvalidDeviceHandle;
  return MakeRecord(device, QueryDriverClass(device), number, param, /*classTargetZero=*/false);
}

std::uint32_t VendorFileExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                 const std::uint8_t* cmd, std::uint32_t* respLen,
                                 std::span<std::uint8_t> resp) {
  // The frame's length field is one byte wide: a longer command cannot be framed.
  if (!IsValidHandle(handle) || cmdLen > 255 || !CommandUsable(cmdLen, cmd)) return kStatusFailure;
  const auto& limits = GetState().vendorDriver.limits;
  const std::vector<std::uint8_t> frame = ReaderFrame(handle->target, 0, cmdLen, cmd);

  std::uint32_t result = kStatusFailure;
  for (int send = 0; send <= limits.busyResends; ++send) {
    bool sent = false;
    for (int attempt = 0; attempt < limits.frameAttempts && !sent; ++attempt) {
      std::uint32_t written = 0;
      sent = PlatformWrite(handle->osHandle, frame.data(), static_cast<std::uint32_t>(frame.size()),
                           &written);
    }
    if (!sent) return kStatusFailure;
    TraceOut(frame);

    std::uint8_t answer[kFileAnswerSize] = {};
    std::uint32_t r = 0;
    bool received = false;
    for (int attempt = 0; attempt < limits.frameAttempts && !received; ++attempt) {
      received = PlatformRead(handle->osHandle, answer, sizeof answer, &r);
    }
    if (!received) return kStatusFailure;
    r = std::min<std::uint32_t>(r, sizeof answer);
    TraceIn(std::span(answer).first(r));
    if (r < kFrameHeaderSize + kFrameTrailerSize) return kStatusFailure;

    result = TakeFrameAnswer(answer, r, respLen, resp);
    if (result != kStatusBusy) return result;
  }
  return result;  // the fourth busy answer
}

std::uint32_t VendorBlockExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                  const std::uint8_t* cmd, std::uint32_t* respLen,
                                  std::span<std::uint8_t> resp) {
  if (!IsValidHandle(handle) || !CommandUsable(cmdLen, cmd)) return kStatusFailure;
  if (PlatformClass() == kPlatformClass9x) {
    return LegacyBlockExchange(handle, cmdLen, cmd, respLen, resp);
  }
  auto& state = GetState();
  const std::vector<std::uint8_t> block =
      CommandBlock(state.vendorDriver.controlSequence++, cmdLen, cmd);
  std::vector<std::uint8_t> answer(kBlockAnswerSize, 0);
  std::uint32_t returned = 0;
  if (!TracedControl(handle->osHandle, kBlockExchange, block, answer, &returned)) {
    *respLen = 0;
    return kStatusFailure;
  }
  returned = std::min<std::uint32_t>(returned, static_cast<std::uint32_t>(answer.size()));
  // The length field is read only from a header that arrived whole, and the length it
  // announces must lie within the block the driver returned.
  if (returned < kBlockHeaderSize) return kStatusFailure;
  const std::uint32_t n = static_cast<std::uint32_t>(answer[1]) |
                          static_cast<std::uint32_t>(answer[2]) << 8 |
                          static_cast<std::uint32_t>(answer[3]) << 16 |
                          static_cast<std::uint32_t>(answer[4]) << 24;
  if (n < 2 || n > returned - kBlockHeaderSize) return kStatusFailure;
  const std::uint8_t* data = &answer[kBlockHeaderSize];
  if (!CopyResponse(resp, data, n - 2, respLen)) return kStatusResponseTooLarge;
  // The status bytes follow the data in the caller's buffer when there is room for them.
  if (n <= resp.size()) std::memcpy(resp.data() + n - 2, data + n - 2, 2);
  return FromCard(StatusAt(data + n));
}

std::uint32_t VendorControlExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                    const std::uint8_t* cmd, std::uint32_t* respLen,
                                    std::span<std::uint8_t> resp) {
  if (!IsValidHandle(handle) || !CommandUsable(cmdLen, cmd)) return kStatusFailure;
  const std::vector<std::uint8_t> frame = ReaderFrame(handle->target, 0, cmdLen & 0xFF, cmd);
  std::uint8_t answer[kControlAnswerSize] = {};
  std::uint32_t r = 0;
  if (!TracedControl(handle->osHandle, kFrameExchange, frame, answer, &r) ||
      r < kFrameHeaderSize + kFrameTrailerSize) {
    *respLen = 0;
    return kStatusFailure;
  }
  return TakeFrameAnswer(answer, r, respLen, resp);
}

std::uint32_t VendorRestartExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                    const std::uint8_t* cmd, std::uint32_t* respLen,
                                    std::span<std::uint8_t> resp) {
  if (!IsValidHandle(handle) || !CommandUsable(cmdLen, cmd)) return kStatusFailure;
  auto& state = GetState();
  const std::vector<std::uint8_t> frame = ReaderFrame(
      handle->target, static_cast<std::uint8_t>(cmdLen > 255 ? cmdLen >> 8 : 0), cmdLen & 0xFF, cmd);
  std::uint8_t answer[kRestartAnswerSize] = {};
  std::uint32_t r = 0;
  if (!TracedControl(handle->osHandle, kFrameExchange, frame, answer, &r) ||
      r < kFrameHeaderSize + kFrameTrailerSize || r >= kRestartAnswerSize) {
    *respLen = 0;
    return kStatusFailure;
  }
  if (r > kFrameHeaderSize + kFrameTrailerSize) {
    // 51 51 is the reader's restart signal and comes without data. With data it is no valid
    // answer, and passing it on would tell the caller the handle is gone while it is open.
    if (StatusAt(answer + r) == kStatusReaderRestarted) {
      *respLen = 0;
      return kStatusNoValidAnswer;
    }
    return TakeFrameAnswer(answer, r, respLen, resp);
  }

  *respLen = 0;
  const std::uint32_t status = StatusAt(answer + r);
  if (status == kStatusReaderRestarted) {
    if (!state.platform.deviceControl->Control(handle->osHandle, kResetRequest, {}, {}, nullptr)) {
      return kStatusResetFailed;
    }
    DeviceClose(handle);
    ReaderRestart();
    return kStatusReaderRestarted;
  }
  return FromCard(status);  // 0x5152 and every other status word, without data
}

void ReaderRestart() {
  auto& installer = *GetState().platform.deviceInstaller;
  for (const platform::InstalledDevice& device : installer.ListPresent(platform::kSmartCardReaderClass)) {
    for (const std::string& id : device.hardwareIds) {
      if (platform::UpperAscii(id).find(kRestartHardwareId) != std::string::npos) {
        installer.Restart(device.instance);
        return;
      }
    }
  }
}

}  // namespace devicelink
