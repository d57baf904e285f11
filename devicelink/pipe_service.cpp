// Device pipe service, the library's side: the running check, the opening handshake over the
// control and device pipes, and device control requests forwarded over a device pipe.

#include "devicelink/pipe_service.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/platform_io.h"
#include "devicelink/last_error.h"
#include "devicelink/state.h"
#include "platform/ascii.h"

namespace devicelink {
namespace {

constexpr std::uint8_t kPipeTarget = 0x12;
constexpr std::size_t kGreetingReadLimit = 260;
constexpr std::size_t kAnswerReadLimit = 65536;
constexpr std::size_t kRequestSize = 10;  // E0 and A0 requests with their padding

// What the name says about the device: its type for the service and the handle to make.
struct DeviceDescription {
  std::uint8_t type = 0;
  std::uint8_t number = 0;
  std::uint8_t setting1 = 0;
  std::uint8_t setting2 = 0;
  std::uint8_t kind = 0;
  bool hasNumber = true;  // deviceNumber is set (not for "com")
  std::uint32_t driverMode = 0;
};

using platform::StartsWithIgnoringCase;

bool Describe(std::string_view name, std::uint32_t param, std::uint8_t option,
              DeviceDescription& d) {
  if (StartsWithIgnoringCase(name, "com")) {
    d.type = kPipeDeviceSerial;
    d.number = platform::DecimalByteAt(name, 3);
    d.kind = kKindSerialShort;
    d.hasNumber = false;
    switch (param) {
      case 38400: d.setting1 = 1; break;
      case 57600: d.setting1 = 2; break;
      case 115200: d.setting1 = 3; break;
      default: return false;  // no other rate crosses the pipe
    }
    d.setting2 = option == 'O' ? 1 : option == 'E' ? 2 : 0;
    return true;
  }
  if (StartsWithIgnoringCase(name, "usb")) {
    d.type = kPipeDeviceUsb;
    d.number = platform::DecimalByteAt(name, 3);
    d.kind = kKindVendorBlock;
    d.driverMode = param == 2 ? 2 : 1;
    d.setting1 = static_cast<std::uint8_t>(d.driverMode);
    return true;
  }
  struct Plain {
    std::string_view prefix;
    std::uint8_t type;
    std::uint8_t kind;
  };
  static constexpr Plain kPlain[] = {
      {"flashdisk", kPipeDeviceFlashDisk, kKindMassStorage},
      {"cdrom", kPipeDeviceCdrom, kKindMassStorage},
      {"vizorovo", kPipeDeviceVizorovo, kKindVendorBlock},
      {"zedodev", kPipeDeviceZedodev, kKindVendorControl},
      {"hid", kPipeDeviceHid, kKindHidFeature},
  };
  for (const Plain& p : kPlain) {
    if (StartsWithIgnoringCase(name, p.prefix)) {
      d.type = p.type;
      d.number = platform::DecimalByteAt(name, p.prefix.size());
      d.kind = p.kind;
      return true;
    }
  }
  return false;
}

// The pipes of one opening handshake; whatever is still open is put away on the way out.
class Handshake {
 public:
  Handshake() : state_(GetState()), pipes_(*state_.platform.namedPipe) {}
  ~Handshake() {
    if (turn_ != platform::kInvalidOsHandle) pipes_.EndTurn(turn_);
  }

  const PipeServiceSettings& Settings() const { return state_.pipeService.settings; }
  platform::Clock& Clock() const { return *state_.platform.clock; }

  // Waits for the turn on the control pipe, within the connect limit.
  bool TakeTurn() {
    const std::uint64_t deadline = Clock().NowMs() + Settings().connectLimitMs;
    for (;;) {
      switch (pipes_.TakeTurn(Settings().folder, kControlPipeName, &turn_)) {
        case platform::PipeTurn::kTaken: return true;
        case platform::PipeTurn::kFailed: return false;
        case platform::PipeTurn::kBusy: break;
      }
      if (Clock().NowMs() >= deadline) return false;
      Clock().SleepMs(Settings().turnPollMs);
    }
  }

  // Creates the pipe and waits for the service to connect. A connection that fails (a client
  // that is not the service, say) closes the pipe and creates it afresh, until the connect
  // limit runs out; a failed creation gives up at once.
  platform::OsHandle CreateConnected(const std::string& pipeName) {
    const std::uint64_t deadline = Clock().NowMs() + Settings().connectLimitMs;
    for (;;) {
      const platform::OsHandle pipe = pipes_.Create(Settings().folder, pipeName);
      if (pipe == platform::kInvalidOsHandle) return platform::kInvalidOsHandle;
      const std::uint64_t now = Clock().NowMs();
      const std::uint32_t left = now >= deadline ? 0 : static_cast<std::uint32_t>(deadline - now);
      const platform::PipeIo outcome = pipes_.Connect(pipe, left);
      if (outcome == platform::PipeIo::kOk) return pipe;
      pipes_.Close(pipe);
      if (outcome == platform::PipeIo::kTimedOut) return platform::kInvalidOsHandle;
      Clock().SleepMs(Settings().turnPollMs);  // a moment before the pipe is offered again
      if (Clock().NowMs() >= deadline) return platform::kInvalidOsHandle;
    }
  }

  bool Write(platform::OsHandle pipe, const std::uint8_t* data, std::size_t count) {
    return pipes_.Write(pipe, data, static_cast<std::uint32_t>(count), Settings().writeLimitMs);
  }

  // One whole answer of at most `limit` bytes that carries one byte under `tag`; gives
  // that byte.
  bool ReadOneByteAnswer(platform::OsHandle pipe, std::size_t limit, std::uint8_t tag,
                         std::uint8_t* value) {
    storage_.assign(limit, 0);
    EnvelopeAnswer answer;
    return ReadWholeEnvelope(pipe, storage_, Settings().answerLimitMs, answer) &&
           IsOneByteAnswer(answer, tag, value);
  }

  void Close(platform::OsHandle pipe) { pipes_.Close(pipe); }
  void FlushDisconnectClose(platform::OsHandle pipe) {
    pipes_.Flush(pipe);
    pipes_.Disconnect(pipe);
    pipes_.Close(pipe);
  }

 private:
  State& state_;
  platform::NamedPipe& pipes_;
  platform::OsHandle turn_ = platform::kInvalidOsHandle;
  std::vector<std::uint8_t> storage_;
};

// Steps 3 to 10 of the open: returns the connected device pipe or kInvalidOsHandle.
platform::OsHandle OpenThroughService(const DeviceDescription& d) {
  Handshake hs;
  if (!hs.TakeTurn()) return platform::kInvalidOsHandle;

  const platform::OsHandle control = hs.CreateConnected(kControlPipeName);
  if (control == platform::kInvalidOsHandle) return platform::kInvalidOsHandle;

  // The greeting: 01 00 00 00 01 S.
  hs.Clock().SleepMs(hs.Settings().greetingPauseMs);
  std::uint8_t greeting = 0;
  if (!hs.ReadOneByteAnswer(control, kGreetingReadLimit, kTagGreeting, &greeting)) {
    hs.Close(control);
    return platform::kInvalidOsHandle;
  }

  // The device request: E0 00 00 00 03 S type number, two padding bytes.
  std::uint8_t request[kRequestSize] = {};
  PutEnvelopeHeader(request, kTagDeviceRequest, 3);
  request[5] = greeting;
  request[6] = d.type;
  request[7] = d.number;
  if (!hs.Write(control, request, sizeof request)) {
    hs.Close(control);
    return platform::kInvalidOsHandle;
  }

  // The device pipe "T" + hex of S, type, number.
  const std::uint8_t id[3] = {greeting, d.type, d.number};
  char hex[2 * sizeof id + 1];
  HexText(hex, id, sizeof id);
  const platform::OsHandle device =
      hs.CreateConnected(std::string("\\\\.\\pipe\\T") + hex);
  if (device == platform::kInvalidOsHandle) {
    hs.Close(control);
    return platform::kInvalidOsHandle;
  }

  const auto failBoth = [&] {
    hs.FlushDisconnectClose(control);
    hs.FlushDisconnectClose(device);
    return platform::kInvalidOsHandle;
  };

  // The device answer: E1 00 00 00 01 and a non-zero byte.
  std::uint8_t accepted = 0;
  if (!hs.ReadOneByteAnswer(control, kAnswerReadLimit, kTagDeviceAnswer, &accepted) ||
      accepted == 0) {
    return failBoth();
  }

  // The open request: A0 00 00 00 04 type number setting1 setting2, one padding byte.
  std::memset(request, 0, sizeof request);
  PutEnvelopeHeader(request, kTagOpenRequest, 4);
  request[5] = d.type;
  request[6] = d.number;
  request[7] = d.setting1;
  request[8] = d.setting2;
  if (!hs.Write(device, request, sizeof request)) return failBoth();

  // The open answer: A1 00 00 00 01 01.
  std::uint8_t opened = 0;
  if (!hs.ReadOneByteAnswer(device, kAnswerReadLimit, kTagOpenAnswer, &opened) || opened != 1) {
    return failBoth();
  }

  hs.FlushDisconnectClose(control);
  return device;
}

// Shuts a device pipe down after a failed request. The descriptor itself stays open until
// DeviceClose releases it: closing it here would let DeviceClose later close whatever file
// has been given the same descriptor number in the meantime.
void ShutDown(platform::OsHandle pipe) {
  platform::NamedPipe& pipes = *GetState().platform.namedPipe;
  pipes.Flush(pipe);
  pipes.Disconnect(pipe);
}

}  // namespace

std::uint8_t ForwardOperation(std::uint32_t controlCode) noexcept {
  switch (controlCode) {
    case 0x220010: return kForwardClassQuery;
    case 0x220014: return kForwardBlockExchange;
    case 0x4D004: return kForwardPassThrough;
    case 0x4D014: return kForwardPassThroughDirect;
    case 0x312000: return kForwardSecondClassQuery;
    default: return 0;
  }
}

bool DeviceServiceRunning() {
  State& state = GetState();
  return state.platform.serviceQuery->IsRunning(state.pipeService.settings.folder,
                                                kPipeServiceName);
}

DeviceHandle* PipeServiceOpen(const char* name, std::uint32_t param, std::uint8_t option) {
  if (name == nullptr) return kInvalidDeviceHandle;
  try {
    if (!DeviceServiceRunning()) {
      // After a failed direct open the service's absence is what ends the open; the direct
      // open's reason comes first.
      SetLastError(LastError().empty() ? std::string("the relaying service is not running")
                                       : LastError() + "; the relaying service is not running");
      return kInvalidDeviceHandle;
    }
    DeviceDescription d;
    if (!Describe(name, param, option, d)) return kInvalidDeviceHandle;
    // The pipe first, then the record: nothing that can fail comes after the record is made,
    // so a failure of the handshake (no memory for a pipe name, say) leaves no record behind.
    const platform::OsHandle pipe = OpenThroughService(d);
    if (pipe == platform::kInvalidOsHandle) return kInvalidDeviceHandle;
    DeviceHandle* handle = NewDeviceHandle();
    if (handle == nullptr) {
      GetState().platform.namedPipe->Close(pipe);
      return kInvalidDeviceHandle;
    }
    handle->kind = d.kind;
    handle->target = kPipeTarget;
    if (d.hasNumber) handle->deviceNumber = d.number;
    handle->driverMode = d.driverMode;
    handle->waitSeconds = 0;
    handle->osHandle = pipe;
    // The serial exchange reads its answer byte by byte from the pipe as from a port: each
    // read waits at most the working profile's per-byte time-out, so a silent reader or a
    // stalled service ends the exchange as a silent port would.
    if (d.kind == kKindSerialShort) {
      GetState().platform.byteStream->SetReadTimeout(handle->osHandle,
                                                     GetState().serial.limits.workByteMs);
    }
    return handle;
  } catch (...) {  // no memory for a pipe name or an answer buffer
    return kInvalidDeviceHandle;
  }
}

bool ForwardDeviceControl(platform::OsHandle handle, std::uint32_t controlCode,
                          const void* input, std::uint32_t inputSize, void* output,
                          std::uint32_t outputSize, std::uint32_t* returned) {
  const std::uint8_t operation = ForwardOperation(controlCode);
  if (operation == 0) return false;
  if ((inputSize != 0 && input == nullptr) || (outputSize != 0 && output == nullptr)) return false;
  State& state = GetState();
  if (PlatformClass() != kPlatformClassModern) {
    return state.platform.deviceControl->Control(
        handle, controlCode, {static_cast<const std::uint8_t*>(input), inputSize},
        {static_cast<std::uint8_t*>(output), outputSize}, returned);
  }
  try {
    if (inputSize > UINT32_MAX - kForwardedHeaderSize ||
        outputSize > UINT32_MAX - kEnvelopeHeaderSize) {
      return false;
    }
    const PipeServiceSettings& settings = state.pipeService.settings;
    platform::NamedPipe& pipes = *state.platform.namedPipe;

    // DB, input size, output size, operation, input.
    std::vector<std::uint8_t> request(kForwardedHeaderSize + inputSize);
    PutEnvelopeHeader(request.data(), kTagForwardedControl, inputSize);
    request[5] = static_cast<std::uint8_t>(outputSize >> 24);
    request[6] = static_cast<std::uint8_t>(outputSize >> 16);
    request[7] = static_cast<std::uint8_t>(outputSize >> 8);
    request[8] = static_cast<std::uint8_t>(outputSize);
    request[9] = operation;
    if (inputSize != 0) std::memcpy(&request[kForwardedHeaderSize], input, inputSize);
    if (!pipes.Write(handle, request.data(), static_cast<std::uint32_t>(request.size()),
                     settings.writeLimitMs)) {
      ShutDown(handle);
      return false;
    }

    // One whole answer of at most output size + 5 bytes. A pipe whose answer did not arrive
    // whole is out of step with the service: it is shut down, so that a late answer is never
    // taken for the answer to a later request.
    std::vector<std::uint8_t> storage(kEnvelopeHeaderSize + outputSize, 0);
    EnvelopeAnswer answer;
    if (!ReadWholeEnvelope(handle, storage, settings.answerLimitMs, answer)) {
      ShutDown(handle);
      return false;
    }
    if (IsEnvelopeFailure(answer)) return false;

    // The announced length, never more than the output holds or than what arrived.
    const std::size_t length = std::min<std::size_t>(
        {std::size_t{answer.length}, std::size_t{outputSize}, answer.payload.size()});
    if (length != 0) std::memcpy(output, answer.payload.data(), length);
    if (returned != nullptr) *returned = static_cast<std::uint32_t>(length);
    return true;
  } catch (...) {  // no memory for the request or the answer
    return false;
  }
}

}  // namespace devicelink
