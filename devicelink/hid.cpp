// HID transport: discovery of the readers, their stable numbering, the open, and the three
// report styles of the exchange (see hid.h for the report layout and the results).

#include "devicelink/hid.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "devicelink/last_error.h"
#include "devicelink/result_source.h"
#include "devicelink/state.h"
#include "devicelink/status.h"
#include "devicelink/trace.h"
#include "platform/ascii.h"

namespace devicelink {
namespace {

constexpr std::uint16_t kReaderVendor = 0x163C;
constexpr std::size_t kMaxListed = 32;
constexpr std::size_t kMaxPathLength = 127;
constexpr std::uint16_t kGenericDesktopPage = 0x01;
constexpr std::uint16_t kMouseUsage = 0x02;
constexpr std::uint16_t kKeyboardUsage = 0x06;

constexpr std::uint8_t kReportId = 0x00;
constexpr std::uint8_t kMoreFlag = 0x20;
constexpr std::uint8_t kToggle = 0x40;
constexpr std::uint8_t kBusy = 0xC3;
constexpr std::size_t kHeaderSize = 4;
// A report must carry at least one data byte, or no message could ever be sent in full.
constexpr std::size_t kMinReportLength = kHeaderSize + 1;
// Kind 11: a chunk shorter than this ends the answer even when it announces another one.
constexpr std::size_t kFullRecordChunk = 61;

constexpr std::uint8_t kReaderAddress = 0x12;
constexpr std::uint8_t kCardAddress = 0x13;

platform::HidDevices& Hid() { return *GetState().platform.hid; }
platform::Clock& Clock() { return *GetState().platform.clock; }

// The upper-cased paths of the readers present, in enumeration order.
std::vector<std::string> DiscoverReaders() {
  std::vector<std::string> list;
  for (const platform::HidInterface& item : Hid().List()) {
    if (list.size() == kMaxListed) break;
    if (item.path.size() > kMaxPathLength) continue;
    std::string path = platform::UpperAscii(item.path);
    if (path.find("VID_163C") == std::string::npos) continue;
    if (item.vendorId != kReaderVendor) continue;
    if (item.usagePage == kGenericDesktopPage &&
        (item.usage == kMouseUsage || item.usage == kKeyboardUsage)) {
      continue;
    }
    list.push_back(std::move(path));
  }
  return list;
}

// Recomputes which slots hold a present reader and numbers the new ones.
void AssignSlots(HidSlotTable& slots, const std::vector<std::string>& present) {
  for (HidSlot& slot : slots) slot.inUse = false;
  std::vector<const std::string*> fresh;
  for (const std::string& path : present) {
    auto known = std::find_if(slots.begin(), slots.end(), [&](const HidSlot& slot) {
      return !slot.path.empty() && slot.path.find(path) != std::string::npos;
    });
    if (known != slots.end()) {
      known->inUse = true;
    } else {
      fresh.push_back(&path);
    }
  }
  for (const std::string* path : fresh) {
    auto free = std::find_if(slots.begin(), slots.end(), [](const HidSlot& s) { return !s.inUse; });
    if (free == slots.end()) break;  // all nine numbers taken: the reader gets none
    free->path = *path;
    free->inUse = true;
  }
}

// The device number of a name "hid<digits>…" modulo 256 (a device number is one byte), or 0
// when there is none.
unsigned DeviceNumberOf(std::string_view name) {
  if (name.size() < 4 || !platform::StartsWithIgnoringCase(name, "hid")) return 0;
  return platform::DecimalByteAt(name, 3);
}

std::uint8_t KindOfPath(const std::string& path) {
  if (path.find("PID_07") != std::string::npos) return kKindHidFixedAddress;
  if (path.find("PID_0A") != std::string::npos) return kKindHidRecordAddress;
  return kKindHidFeature;
}

// ---- messages ---------------------------------------------------------------------------

enum class Sent { kOk, kFailed, kStop };

// Splits the command into reports of `length` bytes and hands each to `send`. A report that
// fails does not stop the following ones, but the message then counts as failed; kStop
// ends the message at once. Returns whether every report went out.
template <typename Send>
bool SendMessage(std::size_t length, std::uint8_t address, const std::uint8_t* cmd,
                 std::uint32_t cmdLen, Send&& send) {
  std::vector<std::uint8_t> report(length);
  const std::size_t room = length - kHeaderSize;
  std::size_t remaining = cmdLen;
  std::size_t at = 0;
  unsigned sequence = 0;
  unsigned toggle = 0;
  bool allSent = true;
  do {
    std::fill(report.begin(), report.end(), std::uint8_t{0});
    const bool more = remaining > room;
    const std::size_t chunk = more ? room : remaining;
    report[0] = kReportId;
    report[1] = address;
    report[2] = static_cast<std::uint8_t>(sequence + toggle + (more ? kMoreFlag : 0u));
    report[3] = static_cast<std::uint8_t>(chunk);
    if (chunk != 0) std::memcpy(report.data() + kHeaderSize, cmd + at, chunk);
    ++sequence;
    toggle ^= kToggle;
    remaining -= chunk;
    at += chunk;
    const Sent result = send(std::span<const std::uint8_t>(report));
    if (result == Sent::kStop) return false;
    if (result == Sent::kFailed) allSent = false;
  } while (remaining > 0);
  return allSent;
}

// The joined data of an answer, kept only as far as the caller's buffer (plus the status
// word) reaches; whatever lies beyond is counted but not stored.
class Answer {
 public:
  explicit Answer(std::size_t capacity) : keep_(capacity + 2) {}

  void Put(std::size_t offset, const std::uint8_t* data, std::size_t size) {
    total_ += size;
    if (size == 0) return;  // an empty chunk adds nothing (and its buffer may not exist yet)
    if (offset + size > keep_) {
      tooLarge_ = true;
      return;
    }
    if (bytes_.size() < offset + size) bytes_.resize(offset + size);
    std::memcpy(bytes_.data() + offset, data, size);
  }
  void Append(const std::uint8_t* data, std::size_t size) { Put(total_, data, size); }
  bool TooLarge() const { return tooLarge_; }

  // The status word from the last two bytes, the rest into the caller's buffer.
  std::uint32_t Finish(std::uint32_t* respLen, std::span<std::uint8_t> resp) {
    if (total_ < 2) return kStatusHidShortAnswer;
    if (tooLarge_ || total_ > keep_) return kStatusResponseTooLarge;
    if (bytes_.size() < total_) bytes_.resize(total_);  // short chunks left gaps
    const std::size_t dataLen = total_ - 2;
    if (!CopyResponse(resp, bytes_.data(), dataLen, respLen)) return kStatusResponseTooLarge;
    return FromCard(static_cast<std::uint32_t>(bytes_[dataLen] << 8 | bytes_[dataLen + 1]));
  }

 private:
  std::size_t keep_;
  std::size_t total_ = 0;
  bool tooLarge_ = false;
  std::vector<std::uint8_t> bytes_;
};

// The data size a report announces, never more than the report holds.
std::size_t ChunkSize(const std::vector<std::uint8_t>& report) {
  return std::min<std::size_t>(report[3], report.size() - kHeaderSize);
}

// Report length for the exchange, or 0 when the capabilities are unavailable or unusable.
std::size_t ReportLength(DeviceHandle* handle, bool feature) {
  platform::HidCaps caps;
  if (!Hid().Capabilities(handle->osHandle, caps)) return 0;
  const std::size_t length = feature ? caps.featureReportLength : caps.inputReportLength;
  return length < kMinReportLength ? 0 : length;
}

// Reads the answer of kinds 6 and 11 in reports of `length` bytes. Each chunk is awaited for
// `readLimit` from the moment its wait began; busy reports do not restart the wait. Once the
// answer has failed (a gap, or too large for the buffer) the rest is drained, all of it within
// one more `readLimit`, so that the next exchange starts clean.
std::uint32_t ReadInterruptAnswer(platform::OsHandle device, std::size_t length,
                                  std::uint32_t readLimit, bool recordAddress,
                                  std::uint32_t* respLen, std::span<std::uint8_t> resp) {
  const std::size_t room = length - kHeaderSize;
  std::vector<std::uint8_t> report(length);
  Answer answer(resp.size());
  platform::Clock& clock = Clock();
  std::uint64_t deadline = clock.NowMs() + readLimit;
  std::uint64_t drainDeadline = UINT64_MAX;
  bool gap = false;
  const auto failedAnswer = [&] { return gap ? kStatusHidAnswerGap : kStatusResponseTooLarge; };
  for (std::size_t chunkNumber = 0;;) {
    const bool draining = drainDeadline != UINT64_MAX;
    const std::uint64_t until = std::min(deadline, drainDeadline);
    const std::uint64_t now = clock.NowMs();
    const auto left = static_cast<std::uint32_t>(until > now ? until - now : 0);
    report[0] = kReportId;
    if (Hid().ReadReport(device, report, left) != platform::HidIo::kOk) {
      return draining ? failedAnswer() : kStatusHidReadTimeout;
    }
    TraceFrame(TraceDirection::kFromReader, "hid", report);
    if (report[2] == kBusy) {
      if (clock.NowMs() >= until) return draining ? failedAnswer() : kStatusHidReadTimeout;
      continue;
    }
    const std::size_t size = ChunkSize(report);
    answer.Put(chunkNumber * room, report.data() + kHeaderSize, size);
    if ((report[2] & kMoreFlag) == 0) break;
    if (recordAddress && size < kFullRecordChunk) break;
    // Chunk k belongs at k × (L − 4): a chunk that is not full leaves a gap before the next.
    if (size < room) gap = true;
    if (draining && clock.NowMs() >= drainDeadline) return failedAnswer();
    deadline = clock.NowMs() + readLimit;
    if (!draining && (gap || answer.TooLarge())) drainDeadline = deadline;
    ++chunkNumber;
  }
  if (gap) return kStatusHidAnswerGap;
  return answer.Finish(respLen, resp);
}

// Kinds 6 and 11.
std::uint32_t InterruptExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                const std::uint8_t* cmd, std::uint32_t* respLen,
                                std::span<std::uint8_t> resp, bool recordAddress) {
  if (!IsValidHandle(handle) || (cmd == nullptr && cmdLen != 0)) return kStatusFailure;
  const HidLimits& limits = GetState().hid.limits;
  const std::size_t length = ReportLength(handle, false);
  if (length == 0) return kStatusHidCapsFailed;

  const std::uint8_t address = recordAddress ? handle->target : kReaderAddress;
  bool gone = false;
  auto writeMessage = [&] {
    return SendMessage(length, address, cmd, cmdLen, [&](std::span<const std::uint8_t> report) {
      switch (Hid().WriteReport(handle->osHandle, report, limits.writeReportMs)) {
        case platform::HidIo::kOk:
          TraceFrame(TraceDirection::kToReader, "hid", report);
          return Sent::kOk;
        case platform::HidIo::kTimedOut: return Sent::kStop;  // the whole write fails at once
        case platform::HidIo::kGone:
          gone = true;
          return Sent::kStop;
        case platform::HidIo::kFailed: break;
      }
      return Sent::kFailed;
    });
  };
  bool written = writeMessage();
  // A reader that refused a report may take the message again; one that is gone cannot.
  if (!written && recordAddress && !gone) {
    Clock().SleepMs(limits.rewritePauseMs);
    written = writeMessage();
  }
  if (!written) return kStatusHidWriteFailed;

  const std::uint32_t readLimit = recordAddress ? limits.recordAddressReadMs : limits.fixedAddressReadMs;
  return ReadInterruptAnswer(handle->osHandle, length, readLimit, recordAddress, respLen, resp);
}

}  // namespace

DeviceHandle* HidOpen(const char* name) {
  if (name == nullptr) return kInvalidDeviceHandle;
  const unsigned number = DeviceNumberOf(name);
  if (number == 0) return kInvalidDeviceHandle;

  // The table is refreshed before the number is checked against it, so that every open
  // numbers the readers present in the same way, whatever number it asks for.
  const std::vector<std::string> present = DiscoverReaders();
  HidSlotTable& slots = GetState().hid.slots;
  if (!present.empty()) AssignSlots(slots, present);
  if (present.empty() || number > slots.size() || !slots[number - 1].inUse) {
    SetLastError("no HID reader " + std::to_string(number) + " (" + std::to_string(present.size()) +
                 " HID reader" + (present.size() == 1 ? "" : "s") + " of vendor 163C present)");
    return kInvalidDeviceHandle;
  }
  const HidSlot& slot = slots[number - 1];

  const std::uint8_t kind = KindOfPath(slot.path);
  const auto mode = kind == kKindHidFeature ? platform::HidOpenMode::kPlain : platform::HidOpenMode::kTimed;
  const platform::OsHandle os = Hid().Open(slot.path, mode);
  if (os == platform::kInvalidOsHandle) return kInvalidDeviceHandle;
  DeviceHandle* handle = NewDeviceHandle();
  if (handle == nullptr) {
    GetState().platform.byteStream->Close(os);
    return kInvalidDeviceHandle;
  }
  handle->kind = kind;
  handle->osHandle = os;
  handle->deviceNumber = static_cast<std::uint8_t>(number);
  handle->target = kind == kKindHidRecordAddress ? kReaderAddress : kCardAddress;
  return handle;
}

std::uint32_t HidFeatureExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                 const std::uint8_t* cmd, std::uint32_t* respLen,
                                 std::span<std::uint8_t> resp) {
  if (!IsValidHandle(handle) || (cmd == nullptr && cmdLen != 0)) return kStatusFailure;
  const HidLimits& limits = GetState().hid.limits;
  const std::size_t length = ReportLength(handle, true);
  if (length == 0) return kStatusHidCapsFailed;

  const bool sent = SendMessage(length, handle->target, cmd, cmdLen, [&](std::span<const std::uint8_t> report) {
    if (Hid().SetFeature(handle->osHandle, report) != platform::HidIo::kOk) return Sent::kStop;
    TraceFrame(TraceDirection::kToReader, "hid", report);
    return Sent::kOk;
  });
  if (!sent) return kStatusHidFeatureSendFailed;

  platform::Clock& clock = Clock();
  const std::uint64_t start = clock.NowMs();
  int retries = 0;  // one allowance for the whole answer
  std::vector<std::uint8_t> report(length);
  Answer answer(resp.size());
  for (;;) {
    std::fill(report.begin(), report.end(), std::uint8_t{0});
    report[0] = kReportId;
    const platform::HidIo got = Hid().GetFeature(handle->osHandle, report);
    if (got != platform::HidIo::kOk) {
      // The retries are for a reader that refuses a request, not for one that is gone.
      if (got == platform::HidIo::kGone || retries >= limits.featureRetries) {
        return kStatusHidFeatureReadFailed;
      }
      ++retries;
      if (retries > 1) clock.SleepMs(limits.featureRetryPauseMs);
      continue;
    }
    TraceFrame(TraceDirection::kFromReader, "hid", report);
    if (clock.NowMs() - start > limits.featureAnswerMs) return kStatusNoValidAnswer;
    if (report[2] == kBusy) {  // the reader is still working: give it a moment before asking again
      clock.SleepMs(limits.featureBusyPauseMs);
      continue;
    }
    answer.Append(report.data() + kHeaderSize, ChunkSize(report));
    if ((report[2] & kMoreFlag) == 0) break;
  }
  return answer.Finish(respLen, resp);
}

std::uint32_t HidFixedAddressExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                      const std::uint8_t* cmd, std::uint32_t* respLen,
                                      std::span<std::uint8_t> resp) {
  return InterruptExchange(handle, cmdLen, cmd, respLen, resp, false);
}

std::uint32_t HidRecordAddressExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                       const std::uint8_t* cmd, std::uint32_t* respLen,
                                       std::span<std::uint8_t> resp) {
  return InterruptExchange(handle, cmdLen, cmd, respLen, resp, true);
}

}  // namespace devicelink

namespace devicelink {

const HidSlotTable& RefreshHidSlots() {
  HidSlotTable& slots = GetState().hid.slots;
  AssignSlots(slots, DiscoverReaders());
  return slots;
}

}  // namespace devicelink
