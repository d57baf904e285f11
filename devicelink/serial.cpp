// Serial transport: opening the port, the three frame forms, the kind-2 transaction with its
// repeat request, resend and long wait, the rate change, and the two exchange routines.

#include "devicelink/serial.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <string>

#include "devicelink/last_error.h"
#include "devicelink/platform_io.h"
#include "devicelink/result_source.h"
#include "devicelink/state.h"
#include "devicelink/status.h"
#include "devicelink/trace.h"

namespace devicelink {
namespace {

using platform::OsHandle;

constexpr std::uint8_t kReaderAddress = 0x12;
constexpr std::uint8_t kResendControl = 0x81;        // reader: send the command again
constexpr std::uint8_t kRepeatRequest[4] = {0x12, 0x81, 0x00, 0x93};
constexpr int kFirstByteAttempts = 3;
constexpr std::uint8_t kStartByte = 0x02;
constexpr std::uint8_t kEndByte = 0x03;
constexpr std::uint8_t kLongFrameStartTarget = 2;     // kind 10 target using start/end frames

constexpr char kIdentificationText[] = "VODAD IRUV UZURUR EV.,EZA.01-11-27";
constexpr std::size_t kIdentificationTextLen = sizeof kIdentificationText - 1;  // 34

platform::SerialPort& Port() { return *GetState().platform.serialPort; }
platform::Clock& Clock() { return *GetState().platform.clock; }
const SerialLimits& Limits() { return GetState().serial.limits; }

bool StartsWith(const std::uint8_t* cmd, std::uint32_t cmdLen,
                std::initializer_list<std::uint8_t> prefix) {
  if (cmdLen < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), cmd);
}

// ---- frames on the line -----------------------------------------------------------------

// The largest frame: a start/end frame with 512 data bytes.
constexpr std::size_t kFrameMax = 3 + kLongFrameMaxData + 2;

// An outgoing frame, composed whole so that it can be traced as one; it goes out byte by
// byte.
class OutFrame {
 public:
  OutFrame& Put(std::uint8_t byte) {
    bytes_[count_++] = byte;
    return *this;
  }
  OutFrame& Put(const std::uint8_t* data, std::size_t count) {
    // An empty command may come without any bytes behind it (a null pointer).
    if (count != 0) std::memcpy(&bytes_[count_], data, count);
    count_ += count;
    return *this;
  }
  // XOR of the bytes from `from` on.
  std::uint8_t Xor(std::size_t from = 0) const {
    std::uint8_t x = 0;
    for (std::size_t i = from; i < count_; ++i) x ^= bytes_[i];
    return x;
  }
  // Writes every byte by itself. Whether a write succeeded is not used: a byte that did not
  // go out shows as a missing or faulty answer.
  void Send(OsHandle port) const {
    for (std::size_t i = 0; i < count_; ++i) {
      std::uint32_t written = 0;
      PlatformWrite(port, &bytes_[i], 1, &written);
    }
    TraceFrame(TraceDirection::kToReader, "serial", std::span(bytes_).first(count_));
  }

 private:
  std::array<std::uint8_t, kFrameMax> bytes_{};
  std::size_t count_ = 0;
};

// The port of one exchange, and whether it has been lost. A read that fails (rather than
// ending at its time-out) means the other side is gone: a hang-up, an unplugged adapter, a
// closed pseudo-terminal or pipe. The exchange then ends with its failure at once, with no
// further read, pause, repeat request or wait: every later read would fail at once too, and a
// loop over them would spin.
struct Line {
  OsHandle port;
  bool lost = false;
};

// Takes an answer off the line one byte at a time, each within the port's per-byte
// time-out, and traces what arrived when the reception ends.
class InFrame {
 public:
  explicit InFrame(Line& line) : line_(line) {}
  ~InFrame() {
    if (count_ != 0) {
      TraceFrame(TraceDirection::kFromReader, "serial", std::span(bytes_).first(count_));
    }
  }
  InFrame(const InFrame&) = delete;
  InFrame& operator=(const InFrame&) = delete;

  // One byte; good only when the read returned exactly one.
  bool Next(std::uint8_t& byte) {
    if (line_.lost) return false;
    std::uint32_t read = 0;
    if (!PlatformRead(line_.port, &byte, 1, &read)) {
      line_.lost = true;
      return false;
    }
    if (read != 1) return false;
    if (count_ < bytes_.size()) bytes_[count_++] = byte;
    return true;
  }
  // The first byte of an answer: up to three per-byte time-outs.
  bool First(std::uint8_t& byte) {
    for (int attempt = 0; attempt < kFirstByteAttempts; ++attempt) {
      if (Next(byte)) return true;
    }
    return false;
  }

 private:
  Line& line_;
  std::array<std::uint8_t, kFrameMax> bytes_{};
  std::size_t count_ = 0;
};

// ---- short frames (kind 2) --------------------------------------------------------------

void SendShortFrame(OsHandle port, std::uint8_t address, const std::uint8_t* data,
                    std::uint8_t count) {
  OutFrame frame;
  frame.Put(address).Put(0x00).Put(count).Put(data, count);
  frame.Put(frame.Xor()).Send(port);
}

struct ShortFrame {
  std::uint8_t control = 0;
  std::uint8_t length = 0;
  std::array<std::uint8_t, kShortFrameMaxData> data{};
};

// Receive codes of a short frame: 0 for a good frame, otherwise non-zero.
constexpr std::uint8_t kNoFirstByte = 0xFF;
constexpr std::uint8_t kNoControlByte = 0xFE;
constexpr std::uint8_t kNoLengthByte = 0xFD;
constexpr std::uint8_t kMissingDataByte = 0xFC;
constexpr std::uint8_t kNoCheckByte = 0xFB;

// Receives one short frame. For a frame with all its bytes the code is the XOR of the check
// byte with every byte before it: 0 when it matches, the non-zero difference otherwise. The
// address byte of the answer is not tested.
std::uint8_t ReceiveShortFrame(Line& line, ShortFrame& frame) {
  frame.control = 0;
  frame.length = 0;
  InFrame in(line);
  std::uint8_t address = 0;
  if (!in.First(address)) return kNoFirstByte;
  if (!in.Next(frame.control)) return kNoControlByte;
  if (!in.Next(frame.length)) return kNoLengthByte;
  std::uint8_t sum = address ^ frame.control ^ frame.length;
  for (std::size_t i = 0; i < frame.length; ++i) {
    if (!in.Next(frame.data[i])) return kMissingDataByte;
    sum ^= frame.data[i];
  }
  std::uint8_t check = 0;
  if (!in.Next(check)) return kNoCheckByte;
  return sum ^ check;
}

// How one kind-2 transaction ended. The rate change ends without an answer frame; every
// other transaction ends with a reception, good (code 0) or not. Kept apart from the receive
// codes so that no faulty frame can pass for a rate change.
enum class Outcome { kReceived, kRateChanged, kRateRefused, kRateFailed };

struct Transaction {
  Outcome outcome = Outcome::kReceived;
  std::uint8_t code = 0;  // receive code when kReceived
};

struct RateCode {
  std::uint8_t code;
  std::uint32_t baud;
  std::uint8_t divisor;  // the reader's rate setting
};
constexpr RateCode kRates[] = {{0, 9600, 0x70}, {2, 38400, 0x17}, {3, 57600, 0x0D}};

// 00 16 r 00 00: tell the reader its new rate, wait until the frame has left, pause, then
// switch the port to it (one stop bit). No answer is read.
Transaction ChangeRate(OsHandle port, std::uint8_t rateCode) {
  platform::SerialSettings settings;
  if (!Port().GetSettings(port, settings)) return {Outcome::kRateFailed};
  const RateCode* rate = nullptr;
  for (const RateCode& r : kRates) {
    if (r.code == rateCode) rate = &r;
  }
  if (rate == nullptr) return {Outcome::kRateRefused};

  const std::uint8_t command[6] = {0x80, 0x17, 0x00, 0x43, 0x01, rate->divisor};
  SendShortFrame(port, kReaderAddress, command, sizeof command);
  // A write returns once its bytes are queued: the frame must have left the port before the
  // pause and the new rate, or below about 6000 baud (ten bytes of 11-12 bits take longer
  // than the pause), or behind an adapter that buffers, its tail would go out at the new rate.
  if (!GetState().platform.byteStream->Flush(port)) return {Outcome::kRateFailed};
  Clock().SleepMs(Limits().rateChangeMs);
  settings.baud = rate->baud;
  settings.stopBits = 1;
  return {Port().SetSettings(port, settings) ? Outcome::kRateChanged : Outcome::kRateFailed};
}

// The long wait of an 80 CE command: receive until a good frame with data arrives or the
// handle's wait has passed. Empty frames and failed or faulty receptions lead to a new
// reception; neither the repeat request nor a resend is used.
std::uint8_t ReceiveWithLongWait(Line& line, std::uint32_t waitSeconds, ShortFrame& frame) {
  const std::uint64_t limit = std::uint64_t{waitSeconds} * Limits().waitSecondMs;
  const std::uint64_t start = Clock().NowMs();
  for (;;) {
    const std::uint8_t code = ReceiveShortFrame(line, frame);
    if (code == 0 && frame.length != 0) return code;
    if (line.lost || Clock().NowMs() - start >= limit) return code;
  }
}

Transaction RunTransaction(DeviceHandle* handle, const std::uint8_t* cmd, std::uint8_t cmdLen,
                           ShortFrame& frame) {
  const OsHandle port = handle->osHandle;
  Line line{port};
  Port().Purge(port);

  if (cmdLen >= 5 && cmd[0] == 0x00 && cmd[1] == 0x16 && cmd[3] == 0x00 && cmd[4] == 0x00) {
    return ChangeRate(port, cmd[2]);
  }

  SendShortFrame(port, handle->target, cmd, cmdLen);

  const bool setsWait = StartsWith(cmd, cmdLen, {0x80, 0x17, 0x56, 0x00, 0x01}) && cmdLen >= 6;
  if (setsWait) {
    handle->waitSeconds = cmd[5];
  } else if (StartsWith(cmd, cmdLen, {0x80, 0xCE}) && handle->waitSeconds > 0) {
    return {Outcome::kReceived, ReceiveWithLongWait(line, handle->waitSeconds, frame)};
  }

  std::uint8_t code = ReceiveShortFrame(line, frame);
  if (code != 0) {
    if (line.lost) return {Outcome::kReceived, code};
    Clock().SleepMs(Limits().repeatPauseMs);
    OutFrame().Put(kRepeatRequest, sizeof kRepeatRequest).Send(port);
    code = ReceiveShortFrame(line, frame);
    if (code != 0) return {Outcome::kReceived, code};
  }
  if (frame.control == kResendControl) {
    SendShortFrame(port, handle->target, cmd, cmdLen);
    code = ReceiveShortFrame(line, frame);
  }
  return {Outcome::kReceived, code};
}

// ---- long frames (kind 10) --------------------------------------------------------------

struct LongAnswer {
  std::uint16_t length = 0;
  std::array<std::uint8_t, kLongFrameMaxData> data{};
};

// Reads the two length bytes (high first) and checks them against 1 … 512.
enum class LengthRead { kOk, kNoHigh, kNoLow, kOutOfRange };
LengthRead ReadLength(InFrame& in, std::uint16_t& length, std::uint8_t& high, std::uint8_t& low) {
  if (!in.Next(high)) return LengthRead::kNoHigh;
  if (!in.Next(low)) return LengthRead::kNoLow;
  length = static_cast<std::uint16_t>((high << 8) | low);
  return length == 0 || length > kLongFrameMaxData ? LengthRead::kOutOfRange : LengthRead::kOk;
}

// Start/end framing (target 2). Results: 0, 0xC001, or the negative framing codes.
std::int32_t StartEndExchange(OsHandle port, const std::uint8_t* cmd, std::uint16_t cmdLen,
                              LongAnswer& answer) {
  Port().Purge(port);
  OutFrame frame;
  frame.Put(kStartByte).Put(static_cast<std::uint8_t>(cmdLen >> 8))
      .Put(static_cast<std::uint8_t>(cmdLen)).Put(cmd, cmdLen);
  frame.Put(frame.Xor(3)).Put(kEndByte).Send(port);

  Line line{port};
  InFrame in(line);
  std::uint8_t byte = 0;
  if (!in.First(byte)) return static_cast<std::int32_t>(kStatusNoStartByte);
  if (byte != kStartByte) return -2;
  std::uint8_t high = 0;
  std::uint8_t low = 0;
  switch (ReadLength(in, answer.length, high, low)) {
    case LengthRead::kNoHigh: return -3;
    case LengthRead::kNoLow: return -4;
    case LengthRead::kOutOfRange: return -9;
    case LengthRead::kOk: break;
  }
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < answer.length; ++i) {
    if (!in.Next(answer.data[i])) return -5;
    sum ^= answer.data[i];
  }
  std::uint8_t check = 0;
  if (!in.Next(check)) return -6;
  if (check != sum) return -7;
  if (!in.Next(byte)) return -8;  // the closing byte; its value is not tested
  return 0;
}

// Long framing (other targets): true for a complete answer from the swapped address with a
// good check byte.
bool LongFrameExchange(OsHandle port, std::uint8_t target, const std::uint8_t* cmd,
                       std::uint16_t cmdLen, LongAnswer& answer) {
  Port().Purge(port);
  OutFrame frame;
  frame.Put(target).Put(static_cast<std::uint8_t>(cmdLen >> 8))
      .Put(static_cast<std::uint8_t>(cmdLen)).Put(cmd, cmdLen);
  frame.Put(frame.Xor()).Send(port);

  Line line{port};
  InFrame in(line);
  const auto swapped = static_cast<std::uint8_t>((target << 4) | (target >> 4));
  std::uint8_t address = 0;
  std::uint8_t high = 0;
  std::uint8_t low = 0;
  if (!in.First(address) || address != swapped) return false;
  if (ReadLength(in, answer.length, high, low) != LengthRead::kOk) return false;
  std::uint8_t sum = address ^ high ^ low;
  for (std::size_t i = 0; i < answer.length; ++i) {
    if (!in.Next(answer.data[i])) return false;
    sum ^= answer.data[i];
  }
  std::uint8_t received = 0;
  return in.Next(received) && received == sum;
}

}  // namespace

// ---- open and close ---------------------------------------------------------------------

DeviceHandle* SerialOpen(const char* name, std::uint32_t baud, std::uint32_t option,
                         SerialProfile profile) {
  if (name == nullptr) return kInvalidDeviceHandle;
  platform::SerialPort& port = Port();
  const OsHandle h = port.Open("\\\\.\\" + std::string(name));
  if (h == platform::kInvalidOsHandle) return kInvalidDeviceHandle;

  platform::SerialSettings settings;
  bool ok = port.GetSettings(h, settings);
  if (ok) {
    settings.baud = baud;
    settings.dataBits = 8;
    switch (static_cast<char>(option & 0xFF)) {
      case 'E':
        settings.parity = platform::SerialParity::kEven;
        settings.parityCheck = true;
        break;
      case 'O':
        settings.parity = platform::SerialParity::kOdd;
        settings.parityCheck = true;
        break;
      default:
        settings.parity = platform::SerialParity::kNone;
        settings.parityCheck = false;
        break;
    }
    settings.stopBits = 2;
    settings.xonXoffOutput = false;
    settings.xonXoffInput = false;
    // Hardware flow control stays as the port has it; NUL bytes are never discarded.
    ok = port.SetSettings(h, settings);
  }
  const SerialLimits& limits = Limits();
  ok = ok && GetState().platform.byteStream->SetReadTimeout(
                 h, profile == SerialProfile::kProbe ? limits.probeByteMs : limits.workByteMs);

  if (!ok) {
    SetLastErrorIfEmpty(baud == 0 ? std::string("a rate of 0 baud cannot be set: nothing was sent")
                                  : "cannot set the port to " + std::to_string(baud) + " baud");
  }
  DeviceHandle* handle = ok ? NewDeviceHandle() : nullptr;
  if (handle == nullptr) {
    SerialClosePort(h);
    return kInvalidDeviceHandle;
  }
  handle->kind = kKindSerialShort;
  handle->osHandle = h;
  handle->target = kReaderAddress;
  handle->waitSeconds = 0;
  return handle;
}

std::uint32_t SerialSilenceLimitMs(SerialProfile profile) {
  const SerialLimits& limits = Limits();
  const std::uint32_t byteMs = profile == SerialProfile::kProbe ? limits.probeByteMs : limits.workByteMs;
  return 2 * kFirstByteAttempts * byteMs + limits.repeatPauseMs;
}

bool SerialClosePort(platform::OsHandle port) {
  Port().Release(port);
  return GetState().platform.byteStream->Close(port);
}

// ---- exchanges --------------------------------------------------------------------------

std::uint32_t SerialShortExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                  const std::uint8_t* cmd, std::uint32_t* respLen,
                                  std::span<std::uint8_t> resp) {
  if (!IsValidHandle(handle) || (cmd == nullptr && cmdLen != 0)) return kStatusFailure;
  // One length byte announces the command: a longer one cannot be framed without sending
  // something other than what the caller gave.
  if (cmdLen > kShortFrameMaxData) {
    *respLen = 0;
    return kStatusWrongParameter;
  }
  const auto length = static_cast<std::uint8_t>(cmdLen);
  const bool identification = StartsWith(cmd, cmdLen, {0x80, 0x19});
  const bool instruction0E = cmdLen >= 2 && cmd[1] == 0x0E;

  ShortFrame frame;
  for (int busyAnswers = 0;;) {
    const Transaction t = RunTransaction(handle, cmd, length, frame);
    switch (t.outcome) {
      case Outcome::kRateChanged:
        *respLen = 0;
        return kStatusSuccess;
      case Outcome::kRateRefused:
        *respLen = 0;
        return kStatusWrongParameter;
      case Outcome::kRateFailed:
        *respLen = 0;
        return kStatusFailure;
      case Outcome::kReceived:
        break;
    }
    if (t.code != 0) {
      SetLastErrorIfEmpty(std::string(t.code == kNoFirstByte ? kNoAnswer : "faulty answer frame"));
      *respLen = 0;
      return kStatusFailure;
    }
    if (frame.length < 2) {
      *respLen = 0;
      return FromCard(frame.control);
    }
    const std::size_t dataLen = frame.length - 2u;
    const std::uint32_t status =
        (std::uint32_t{frame.data[dataLen]} << 8) | frame.data[dataLen + 1];
    if (instruction0E && status == kStatusNoValidAnswer) {
      if (++busyAnswers == 3) {
        *respLen = 0;
        return kStatusNoValidAnswer;
      }
      continue;
    }
    const bool replaced = identification && status == kStatusSuccess;
    const bool copied =
        replaced ? CopyResponse(resp, reinterpret_cast<const std::uint8_t*>(kIdentificationText),
                                kIdentificationTextLen, respLen)
                 : CopyResponse(resp, frame.data.data(), dataLen, respLen);
    return copied ? FromCard(status) : kStatusResponseTooLarge;
  }
}

std::uint32_t SerialLongExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                 const std::uint8_t* cmd, std::uint32_t* respLen,
                                 std::span<std::uint8_t> resp) {
  if (!IsValidHandle(handle) || handle->osHandle == platform::kInvalidOsHandle ||
      (cmd == nullptr && cmdLen != 0)) {
    return kStatusFailure;
  }
  if (cmdLen == 0 || cmdLen > kLongFrameMaxData) {
    *respLen = 0;
    return kStatusWrongParameter;
  }
  const auto length = static_cast<std::uint16_t>(cmdLen);
  LongAnswer answer;

  if (handle->target == kLongFrameStartTarget) {
    const std::int32_t result = StartEndExchange(handle->osHandle, cmd, length, answer);
    if (result != 0) {
      *respLen = 0;
      return static_cast<std::uint32_t>(result);
    }
    return CopyResponse(resp, answer.data.data(), answer.length, respLen)
               ? 0
               : kStatusResponseTooLarge;
  }

  if (!LongFrameExchange(handle->osHandle, handle->target, cmd, length, answer) ||
      answer.length < 2) {
    *respLen = 0;
    return kStatusNoValidAnswer;
  }
  const std::size_t dataLen = answer.length - 2u;
  const std::uint32_t status = (std::uint32_t{answer.data[dataLen]} << 8) | answer.data[dataLen + 1];
  return CopyResponse(resp, answer.data.data(), dataLen, respLen) ? FromCard(status)
                                                                  : kStatusResponseTooLarge;
}

}  // namespace devicelink
