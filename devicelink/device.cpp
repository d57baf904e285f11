// DeviceLink core: platform classification, name matching and open
// dispatch with the serial identification step, the command exchange dispatch, target
// selection and closing.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "devicelink/device_link.h"
#include "devicelink/last_error.h"
#include "devicelink/result_source.h"
#include "devicelink/state.h"
#include "devicelink/status.h"
#include "devicelink/transport.h"
#include "platform/ascii.h"

using devicelink::GetState;

// ---------------------------------------------------------------------------------------
// Platform classification

std::uint8_t PlatformClass() {
  platform::OsVersionInfo info;
  // A failed query leaves the zero record: no known platform identifier, class 255.
  if (!GetState().platform.osVersion->Query(info)) info = {};
  if (info.platformId == platform::kPlatformId9x) return kPlatformClass9x;
  if (info.platformId == platform::kPlatformIdNt) {
    return info.majorVersion <= 5 ? kPlatformClassNt5 : kPlatformClassModern;
  }
  return kPlatformClassOther;
}

// ---------------------------------------------------------------------------------------
// Open

namespace {

constexpr std::size_t kIdentBufferSize = 260;
constexpr std::uint8_t kReaderTarget = 0x12;
constexpr std::uint8_t kCardTarget = 0x13;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Any other COM port is a serial reader: open the port with the probe profile, ask the reader
// to identify itself, then reopen the port with the working profile. A reader that answers
// "RAZOR EVI-R" speaks long frames; any other must answer the second identification.
DeviceHandle* OpenSerialIdentified(const char* name, std::uint32_t baud, std::uint32_t option) {
  const auto& transports = GetState().transports;

  DeviceHandle* probe = transports.serialOpen(name, baud, option, devicelink::SerialProfile::kProbe);
  if (!IsValidHandle(probe)) return kInvalidDeviceHandle;

  std::uint8_t answer[kIdentBufferSize] = {};
  std::uint8_t answerLen = 0;
  static constexpr std::uint8_t kIdentify[5] = {0x00, 0x19, 0x00, 0x00, 0x00};
  const std::uint8_t savedTarget = probe->target;
  probe->target = kReaderTarget;
  const std::uint32_t status =
      DeviceExchange(probe, sizeof kIdentify, kIdentify, &answerLen, answer, sizeof answer);
  probe->target = savedTarget;
  DeviceClose(probe);
  if (status != devicelink::kStatusSuccess) {
    devicelink::SetIdentificationFailure(
        status, devicelink::SerialSilenceLimitMs(devicelink::SerialProfile::kProbe));
    return kInvalidDeviceHandle;
  }

  DeviceHandle* port = transports.serialOpen(name, baud, option, devicelink::SerialProfile::kWork);
  if (!IsValidHandle(port)) return kInvalidDeviceHandle;

  static constexpr char kLongFrameReader[] = "RAZOR EVI-R";
  constexpr std::size_t kLongFrameReaderLen = sizeof kLongFrameReader - 1;
  if (answerLen >= kLongFrameReaderLen &&
      std::memcmp(answer, kLongFrameReader, kLongFrameReaderLen) == 0) {
    port->kind = kKindSerialLong;
    return port;
  }

  static constexpr std::uint8_t kIdentifySecond[5] = {0x80, 0x19, 0x00, 0x00, 0x00};
  const std::uint32_t second = DeviceExchange(port, sizeof kIdentifySecond, kIdentifySecond,
                                              &answerLen, answer, sizeof answer);
  if (second == devicelink::kStatusSuccess) return port;
  devicelink::SetIdentificationFailure(
      second, devicelink::SerialSilenceLimitMs(devicelink::SerialProfile::kWork));
  DeviceClose(port);
  return kInvalidDeviceHandle;
}

// On class 2 a flash-disk or CD-ROM open that fails falls back to the device pipe service.
DeviceHandle* WithPipeFallback(DeviceHandle* opened, std::uint8_t platformClass,
                               const char* name, std::uint32_t param, std::uint32_t option) {
  if (IsValidHandle(opened) || platformClass != kPlatformClassModern) return opened;
  return GetState().transports.pipeServiceOpen(name, param,
                                               static_cast<std::uint8_t>(option & 0xFF));
}

DeviceHandle* OpenByName(const char* name, std::uint32_t param, std::uint32_t option) {
  const std::uint8_t platformClass = PlatformClass();
  if (name == nullptr) return kInvalidDeviceHandle;
  const auto& t = GetState().transports;
  const std::string lower = platform::LowerAscii(name);  // for matching only; released on return
  char address[32];

  // com6: a network reader whose IPv4 address is packed into `param`, port 9500.
  if (StartsWith(lower, "com6")) {
    std::snprintf(address, sizeof address, "IP%d.%d.%d.%d", static_cast<int>((param >> 24) & 0xFF),
                  static_cast<int>((param >> 16) & 0xFF), static_cast<int>((param >> 8) & 0xFF),
                  static_cast<int>(param & 0xFF));
    return t.tcpOpen(address, 9500, kKindNetworkPlain, 0);
  }
  // com7: a network reader at 192.168.1.<param>, port 5000.
  if (StartsWith(lower, "com7")) {
    std::snprintf(address, sizeof address, "IP192.168.1.%d", static_cast<int>(param));
    return t.tcpOpen(address, 5000, kKindNetworkPlain, 0);
  }
  // com8: the network reader at 192.168.2.136 on port `param`.
  if (StartsWith(lower, "com8")) {
    return t.tcpOpen("IP192.168.2.136", param, kKindNetworkPlain, 0);
  }
  // com9: the enveloped network reader at 192.168.1.20, port 23.
  if (StartsWith(lower, "com9")) {
    return t.tcpOpen("IP192.168.1.20", 23, kKindNetworkEnveloped, 0);
  }
  if (StartsWith(lower, "com")) return OpenSerialIdentified(name, param, option);
  if (StartsWith(lower, "usb")) return t.vendorDriverOpen(name, param);
  if (StartsWith(lower, "flashdisk")) {
    return WithPipeFallback(t.flashDiskOpen(name, param, option), platformClass, name, param,
                            option);
  }
  // Readers of these families are reached through the vendor driver by name, as "usb" is.
  if (StartsWith(lower, "vizorovo") || StartsWith(lower, "zedodev") ||
      StartsWith(lower, "rivaza")) {
    return t.vendorDriverOpen(name, param);
  }
  if (StartsWith(lower, "hid")) return t.hidOpen(name);  // the number in the name picks the reader
  if (StartsWith(lower, "cdrom")) {
    return WithPipeFallback(t.cdromOpen(name, param, option), platformClass, name, param,
                            option);
  }
  // "IP<address>": an enveloped network reader at that address, port `param`.
  if (StartsWith(lower, "ip")) {
    return t.tcpOpen(name, param, kKindNetworkEnveloped, static_cast<std::uint8_t>(option & 0xFF));
  }
  if (StartsWith(lower, "ccid")) return t.pcscOpen(name, param, option);  // a PC/SC reader
  devicelink::SetLastError("no transport knows the name \"" + std::string(name) + "\"");
  return kInvalidDeviceHandle;
}

}  // namespace

DeviceHandle* DeviceOpen(const char* name, std::uint32_t param, std::uint32_t option) {
  devicelink::ClearLastError();
  DeviceHandle* handle = kInvalidDeviceHandle;
  try {
    handle = OpenByName(name, param, option);
    // A transport reports failure by all-ones; a null from one is no device either.
    if (IsValidHandle(handle)) {
      devicelink::ClearLastError();  // a reason left by a step the open recovered from
    } else {
      handle = kInvalidDeviceHandle;
      if (name == nullptr) devicelink::SetLastError("no device name");
      devicelink::SetLastErrorIfEmpty("the transport gave no reason");
    }
  } catch (const std::exception& e) {  // no memory for the name copy, or a fault in a transport
    devicelink::SetLastError(std::string("fault inside the transport: ") + e.what());
  } catch (...) {
    devicelink::SetLastError("fault inside the transport");
  }
  // The identification exchanges of the open are no result of the caller's.
  devicelink::NoExchangeResult();
  return handle;
}

// ---------------------------------------------------------------------------------------
// Close

std::int32_t DeviceClose(DeviceHandle* handle) {
  devicelink::NoExchangeResult();
  if (!IsValidHandle(handle)) return -1;
  auto& state = GetState();
  try {
    if (PlatformClass() == kPlatformClassModern && handle->kind == kKindMassStorage) {
      // On class 2 a kind-4 handle may be the pipe of the device pipe service.
      state.platform.byteStream->Flush(handle->osHandle);
      state.platform.namedPipe->Disconnect(handle->osHandle);
      state.platform.byteStream->Close(handle->osHandle);
      devicelink::FreeDeviceHandle(handle);
      return 0;
    }
    std::int32_t result;
    switch (handle->kind) {
      case kKindNetworkEnveloped:
      case kKindNetworkPlain:
        result = state.transports.tcpClose(handle);
        break;
      case kKindPcsc:
        state.transports.pcscDisconnect(handle);
        result = state.transports.pcscRelease();
        break;
      case kKindSerialShort:
      case kKindSerialLong:
        result = devicelink::SerialClosePort(handle->osHandle) ? 0 : -1;
        break;
      default:
        result = state.platform.byteStream->Close(handle->osHandle) ? 0 : -1;
        break;
    }
    devicelink::FreeDeviceHandle(handle);
    return result;
  } catch (...) {
    // The record is released in every case in which it was valid.
    devicelink::FreeDeviceHandle(handle);
    return -1;
  }
}

// ---------------------------------------------------------------------------------------
// Exchange

namespace {

using devicelink::ExchangeFn;

enum class CountWidth { kCallerByte, kWide };
enum class ResultConversion { kUnchanged, kLow16 };

struct Route {
  ExchangeFn routine = nullptr;
  bool fullLength = false;  // DeviceExchange: kinds 1 and 2 receive the full 32-bit length
  CountWidth count = CountWidth::kWide;
  ResultConversion result = ResultConversion::kUnchanged;
  // The longest command the transport carries whole (DeviceExchangeFull refuses longer ones).
  std::uint32_t maxCommand = 255;
};

// The further dispatch step of kinds 9 and 10: tests the handle and the kind again.
std::uint32_t RestartOrLongFrameExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                         const std::uint8_t* cmd, std::uint32_t* respLen,
                                         std::span<std::uint8_t> resp) {
  if (!IsValidHandle(handle)) return devicelink::kStatusFailure;
  const auto& t = GetState().transports;
  if (handle->kind == kKindVendorRestart) {
    return t.vendorRestartExchange(handle, cmdLen, cmd, respLen, resp);
  }
  if (handle->kind == kKindSerialLong) {
    return t.serialLongExchange(handle, cmdLen, cmd, respLen, resp);
  }
  return devicelink::kStatusFailure;
}

std::uint32_t NoDevice() {
  devicelink::SetLastError("no device: the handle is null or invalid");
  return devicelink::kStatusFailure;
}

std::string AnswerTooLarge(std::size_t capacity) {
  return "the answer does not fit the response buffer of " + std::to_string(capacity) + " bytes";
}

Route RouteFor(std::uint8_t kind) {
  const auto& t = GetState().transports;
  switch (kind) {
    case 1: return {t.vendorFileExchange, true, CountWidth::kCallerByte, ResultConversion::kLow16};
    case 2: return {t.serialShortExchange, true, CountWidth::kCallerByte, ResultConversion::kUnchanged,
                    devicelink::kShortFrameMaxData};
    case 3: return {t.vendorBlockExchange};
    case 4: return {t.scsiExchange, false, CountWidth::kWide, ResultConversion::kLow16,
                    devicelink::kLargestFrameCommand};
    case 5: return {t.hidFeatureExchange};
    case 6: return {t.hidFixedAddressExchange};
    case 8: return {t.vendorControlExchange};
    case 9: return {&RestartOrLongFrameExchange};
    case 10: return {&RestartOrLongFrameExchange, false, CountWidth::kWide,
                     ResultConversion::kUnchanged, devicelink::kLongFrameMaxData};
    case 11: return {t.hidRecordAddressExchange};
    case 12: return {t.tcpEnvelopedExchange};
    case 13: return {t.pcscExchange, false, CountWidth::kWide, ResultConversion::kUnchanged,
                     devicelink::kPcscMaxCommand};
    case 14: return {t.tcpPlainExchange};
    default: return {};  // 0, 7, above 14
  }
}

// How an entry point hands the command length to the transport.
enum class CommandLength {
  kAsDispatched,  // DeviceExchange: the full value for kinds 1 and 2, the low 8 bits for others
  kWhole,         // DeviceExchangeFull: the full value, refused when the transport cannot carry it
};

std::uint32_t Exchange(DeviceHandle* handle, std::uint32_t cmdLen, const std::uint8_t* cmd,
                       std::uint32_t* respLen, std::uint8_t* resp, std::size_t respCapacity,
                       CommandLength commandLength) {
  if (!IsValidHandle(handle)) return NoDevice();
  devicelink::ClearLastError();
  try {
    const Route route = RouteFor(handle->kind);
    if (route.routine == nullptr) {
      devicelink::SetLastError("no transport exchanges for kind " + std::to_string(handle->kind));
      return devicelink::kStatusFailure;
    }

    std::uint32_t length = cmdLen;
    if (commandLength == CommandLength::kWhole) {
      if (cmdLen > route.maxCommand) {
        devicelink::SetLastError("the command of " + std::to_string(cmdLen) +
                                 " bytes is longer than the transport carries (" +
                                 std::to_string(route.maxCommand) + "); nothing was sent");
        return devicelink::kStatusCommandTooLong;
      }
    } else if (!route.fullLength) {
      length = cmdLen & 0xFF;
    }
    std::uint32_t count = 0;
    if (route.count == CountWidth::kCallerByte && respLen != nullptr) count = *respLen;
    const std::span<std::uint8_t> buffer(resp, resp == nullptr ? 0 : respCapacity);

    std::uint32_t result = route.routine(handle, length, cmd, &count, buffer);

    // Every routine bounds its copy by the buffer; a count beyond it can only be a fault in
    // the routine, and is never passed on as a valid length.
    if (count > buffer.size() && result != devicelink::kStatusResponseTooLarge &&
        route.count == CountWidth::kWide) {
      devicelink::SetLastError(AnswerTooLarge(buffer.size()));
      return devicelink::kStatusResponseTooLarge;
    }
    if (respLen != nullptr) *respLen = count;
    result = route.result == ResultConversion::kUnchanged ? result : (result & 0xFFFF);
    if (result == devicelink::kStatusSuccess) devicelink::ClearLastError();
    if (result == devicelink::kStatusResponseTooLarge) {
      devicelink::SetLastErrorIfEmpty(AnswerTooLarge(buffer.size()));
    }
    return result;
  } catch (const std::exception& e) {
    devicelink::SetLastError(std::string("fault inside the transport: ") + e.what());
    return devicelink::kStatusFailure;
  } catch (...) {
    devicelink::SetLastError("fault inside the transport");
    return devicelink::kStatusFailure;
  }
}

// Ends an exchange: a status word the card answered is a success of the call, whatever the
// transport went through to get it (a reason set by a step it recovered from is dropped).
std::uint32_t EndExchangeWith(std::uint32_t result) {
  devicelink::EndExchange(result);
  if (DeviceLastResultSource() == DEVICELINK_SOURCE_CARD) devicelink::ClearLastError();
  return result;
}

}  // namespace

std::uint32_t DeviceExchangeFull(DeviceHandle* handle, std::uint32_t cmdLen, const std::uint8_t* cmd,
                                 std::uint32_t* respLen, std::uint8_t* resp,
                                 std::size_t respCapacity) {
  devicelink::BeginExchange();
  return EndExchangeWith(
      Exchange(handle, cmdLen, cmd, respLen, resp, respCapacity, CommandLength::kWhole));
}

std::uint32_t DeviceExchange(DeviceHandle* handle, std::uint32_t cmdLen, const std::uint8_t* cmd,
                             std::uint8_t* respLen, std::uint8_t* resp, std::size_t respCapacity) {
  devicelink::BeginExchange();
  if (!IsValidHandle(handle)) return NoDevice();
  // Read before the exchange: a kind-9 exchange may release the record.
  const bool massStorage = handle->kind == kKindMassStorage;
  std::uint32_t count = respLen != nullptr ? *respLen : 0;
  const std::uint32_t result =
      Exchange(handle, cmdLen, cmd, &count, resp, respCapacity, CommandLength::kAsDispatched);
  if (respLen != nullptr) *respLen = static_cast<std::uint8_t>(count & 0xFF);
  // The length byte cannot carry a mass-storage count above 255.
  if (massStorage && count > 255) {
    devicelink::SetLastError("the answer of " + std::to_string(count) +
                             " bytes does not fit the one-byte length");
    return devicelink::kStatusMassStorageTooLong;
  }
  return EndExchangeWith(result);
}

// ---------------------------------------------------------------------------------------
// Target selection

namespace {

void SelectTarget(DeviceHandle* handle, std::uint8_t target) {
  if (!IsValidHandle(handle)) return;  // a fault ends the operation silently
  try {
    std::uint8_t resp[kIdentBufferSize] = {};
    std::uint8_t respLen = 0;
    if (handle->kind == kKindPcsc) {
      const std::uint8_t select[5] = {0xB0, 0x19, 0x06, target, 0x00};
      DeviceExchange(handle, sizeof select, select, &respLen, resp, sizeof resp);
      return;
    }
    if (target == 19) {
      if (handle->kind == kKindVendorFile) {
        handle->target = kReaderTarget;
        static constexpr std::uint8_t kReadSetting[5] = {0x80, 0x17, 0x02, 0x00, 0x01};
        const std::uint32_t status =
            DeviceExchange(handle, sizeof kReadSetting, kReadSetting, &respLen, resp, sizeof resp);
        if (status == devicelink::kStatusSuccess || status == devicelink::kStatusWarning6200 ||
            status == devicelink::kStatusNoDiagnosis6F00) {
          const std::uint8_t write[6] = {0x80, 0x17, 0x02, 0x00, 0x01,
                                         static_cast<std::uint8_t>(resp[0] & ~0x10u)};
          DeviceExchange(handle, sizeof write, write, &respLen, resp, sizeof resp);
        }
      }
      handle->target = kCardTarget;
      return;
    }
    handle->target = target == 20 ? 0x14 : target;
  } catch (...) {
  }
}

}  // namespace

void DeviceSelectTarget(DeviceHandle* handle, std::uint8_t target) {
  SelectTarget(handle, target);
  // The exchanges it made on the way are no result of the caller's.
  devicelink::NoExchangeResult();
}
