// USB mass-storage transport: instance scan, slot tables, the opens on every platform class,
// the start-flag thread, and the two-stage exchange (see mass_storage.h).

#include "devicelink/mass_storage.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "devicelink/result_source.h"
#include "devicelink/last_error.h"
#include "devicelink/state.h"
#include "devicelink/status.h"
#include "devicelink/trace.h"
#include "platform/ascii.h"
#include "platform/registry.h"
#include "platform/scsi.h"

namespace devicelink {
namespace {

constexpr std::size_t kMaxInstances = 9;
constexpr std::size_t kMaxInstanceLength = 79;
constexpr std::size_t kMaxVendorInterfaces = 32;
constexpr std::string_view kMarks[] = {"VODUD", "DODUZ", "DURED"};
constexpr std::size_t kInstanceValueBuffer = 1024;

constexpr std::uint8_t kReaderAddress = 0x12;
constexpr std::uint8_t kCardAddress = 0x13;

constexpr std::string_view kStartFlagKey = "Software\\RavadOdoz\\DeviceStart";
constexpr std::string_view kStartFlagValue = "ApplyRegistryValues";
constexpr std::size_t kStartFlagValueBuffer = 10;
constexpr int kStartFlagReads = 10;
constexpr std::uint32_t kStartWaitMs = 3000;
// The start event is awaited in slices of real time this long; the limit itself is measured
// on the facility clock.
constexpr std::uint32_t kStartWaitSliceMs = 10;

// The request block of classes 1 and 2: header, sense area at 48 (24 bytes), data area at 80.
constexpr std::uint32_t kSenseOffset = 48;
constexpr std::uint8_t kSenseLength = 24;
constexpr std::uint32_t kDataOffset = 80;
constexpr std::uint32_t kDataAreaSize = 65536;
constexpr std::size_t kBlockSize = kDataOffset + kDataAreaSize;  // 65616
// The direct request block of class 0: header and a 32-byte sense area at 48.
constexpr std::size_t kDirectBlockSize = 80;
constexpr std::uint8_t kDirectSenseLength = 32;
constexpr std::uint32_t kLegacyReceiveSize = 2048;

constexpr std::uint8_t kCdbLength = 12;
constexpr std::uint8_t kTargetId = 1;
constexpr std::uint32_t kSendSeconds = 10;
constexpr std::uint32_t kLegacySendSeconds = 60;
constexpr std::uint32_t kReceiveSeconds = 60;
constexpr std::uint32_t kLongReceiveSeconds = 180;

// Sense byte 12 = 0xCA: the reader's own condition in sense byte 13.
constexpr std::uint8_t kReaderSense = 0xCA;
constexpr std::uint8_t kReaderBusy = 0xCB;
constexpr std::uint8_t kReaderFailed = 0xCC;
constexpr std::uint8_t kAnswerNotReady = 0xCD;
constexpr int kBusySends = 100;
constexpr int kNotReadyReceives = 10;
constexpr int kLegacyNotReadyReceives = 100;
constexpr std::uint32_t kRetryPauseMs = 10;
constexpr std::uint8_t kScsiGood = 0x00;
constexpr std::uint8_t kSenseKeyUnitAttention = 0x06;

// The digit after `prefix` in `name`, when it lies between `lowest` and '9'; else -1.
int DigitAfter(std::string_view name, std::string_view prefix, char lowest) {
  if (!platform::StartsWithIgnoringCase(name, prefix) || name.size() <= prefix.size()) return -1;
  const char c = name[prefix.size()];
  return c >= lowest && c <= '9' ? c - '0' : -1;
}

platform::ScsiDevices& Scsi() { return *GetState().platform.scsi; }
platform::Clock& Clock() { return *GetState().platform.clock; }

DeviceHandle* NewStorageHandle(platform::OsHandle os, std::uint8_t number, std::uint8_t target) {
  DeviceHandle* handle = NewDeviceHandle();
  if (handle == nullptr) {
    GetState().platform.byteStream->Close(os);
    return kInvalidDeviceHandle;
  }
  handle->kind = kKindMassStorage;
  handle->osHandle = os;
  handle->deviceNumber = number;
  handle->target = target;
  return handle;
}

// ---- slot tables --------------------------------------------------------------------------

// Marks the slots whose devices are present and gives new devices the free slots, in list
// order, each after the slot the previous new device took.
void RefreshSlots(MassStorageSlotTable& slots, const std::vector<std::string>& entries,
                  std::string_view interfaceClass) {
  for (MassStorageSlot& slot : slots) slot.present = false;
  std::vector<const std::string*> fresh;
  for (const std::string& entry : entries) {
    const auto known = std::find_if(slots.begin(), slots.end(), [&](const MassStorageSlot& slot) {
      return slot.path.find(entry) != std::string::npos;
    });
    if (known != slots.end()) {
      known->present = true;
    } else {
      fresh.push_back(&entry);
    }
  }
  std::size_t next = 0;
  for (const std::string* entry : fresh) {
    while (next < slots.size() && slots[next].present) ++next;
    if (next == slots.size()) break;  // no free slot left: the remaining devices get none
    slots[next].present = true;
    slots[next].path = "\\\\?\\" + *entry + "#" + std::string(interfaceClass);
    ++next;
  }
}

DeviceHandle* SlotOpen(const char* name, bool flashdisk) {
  const std::string_view prefix = flashdisk ? "flashdisk" : "cdrom";
  const int number = DigitAfter(name, prefix, '1');
  if (number < 0) return kInvalidDeviceHandle;

  MassStorageState& state = GetState().massStorage;
  std::vector<std::string> entries = StorageInstanceScan(flashdisk ? 0 : 1);
  MassStorageSlotTable* slots = flashdisk ? &state.diskSlots : &state.cdromSlots;
  std::string_view interfaceClass = flashdisk ? platform::kDiskInterfaceClass : platform::kCdromInterfaceClass;
  if (entries.empty() && flashdisk) {
    entries = StorageInstanceScan(1);
    slots = &state.cdromSlots;
    interfaceClass = platform::kCdromInterfaceClass;
  }
  for (std::string& entry : entries) std::replace(entry.begin(), entry.end(), '\\', '#');
  if (!entries.empty()) RefreshSlots(*slots, entries, interfaceClass);
  if (entries.empty() || !(*slots)[static_cast<std::size_t>(number - 1)].present) {
    SetLastError("no USB mass-storage reader " + std::string(prefix) + std::to_string(number) +
                 " (" + std::to_string(entries.size()) + " present)");
    return kInvalidDeviceHandle;
  }
  const MassStorageSlot& slot = (*slots)[static_cast<std::size_t>(number - 1)];
  const platform::OsHandle os = Scsi().Open(slot.path);
  if (os == platform::kInvalidOsHandle) return kInvalidDeviceHandle;
  return NewStorageHandle(os, static_cast<std::uint8_t>(number), flashdisk ? kCardAddress : kReaderAddress);
}

// ---- class-0 start flag -------------------------------------------------------------------

void EndStartFlagThread(DeviceStart& start, bool signal) {
  std::lock_guard lock(start.mutex);
  if (signal) start.signalled = true;
  start.threadEnded = true;
  start.changed.notify_all();
}

void SetStartFlag(DeviceStart& start, std::uint8_t value) {
  std::lock_guard lock(start.mutex);
  start.flag = value;
}

// Reads the start flag: a missing key makes it 0; a failed read ends the thread without
// signalling (the open then times out); 1 or 2 end the reads at once; ten reads of other
// values end them too.
void StartFlagThread(DeviceStart& start, platform::Registry& registry) {
  try {
    const platform::RegistryKey key = registry.OpenKey(kStartFlagKey);
    if (key == platform::kNoRegistryKey) {
      SetStartFlag(start, 0);
      EndStartFlagThread(start, true);
      return;
    }
    for (int read = 0; read < kStartFlagReads; ++read) {
      std::uint8_t value[kStartFlagValueBuffer] = {};
      std::size_t size = 0;
      if (!registry.QueryValue(key, kStartFlagValue, value, &size)) {
        registry.CloseKey(key);
        EndStartFlagThread(start, false);
        return;
      }
      SetStartFlag(start, value[0]);
      if (value[0] == 1 || value[0] == 2) break;
    }
    registry.CloseKey(key);
    EndStartFlagThread(start, true);
  } catch (...) {
    EndStartFlagThread(start, false);
  }
}

// Waits for the start event at most `limitMs` on the facility clock. Once the thread has
// ended without signalling, nothing can signal any more: the rest of the limit is spent as a
// pause on the clock, so a virtual clock runs it out at once.
bool WaitForStart(DeviceStart& start, platform::Clock& clock, std::uint32_t limitMs) {
  const std::uint64_t begin = clock.NowMs();
  std::unique_lock lock(start.mutex);
  for (;;) {
    if (start.signalled) return true;
    const std::uint64_t elapsed = clock.NowMs() - begin;
    if (elapsed >= limitMs) return false;
    const std::uint32_t left = static_cast<std::uint32_t>(limitMs - elapsed);
    if (start.threadEnded) {
      lock.unlock();
      clock.SleepMs(left);
      return false;
    }
    start.changed.wait_for(lock, std::chrono::milliseconds(std::min(left, kStartWaitSliceMs)));
  }
}

// Runs the start-flag thread and tells whether the open may go on. The thread always ends
// by itself after a few registry reads; it is joined before the open returns, so it never
// outlives the open.
bool StartFlagAllows() {
  DeviceStart& start = *GetState().massStorage.start;
  {
    std::lock_guard lock(start.mutex);
    start.signalled = false;
    start.threadEnded = false;
  }
  std::thread thread;
  try {
    thread = std::thread(StartFlagThread, std::ref(start), std::ref(*GetState().platform.registry));
  } catch (...) {
    return false;
  }
  const bool signalled = WaitForStart(start, Clock(), kStartWaitMs);
  thread.join();
  std::lock_guard lock(start.mutex);
  return signalled && start.flag == 1;
}

// ---- exchange -----------------------------------------------------------------------------

// The host frame: target, length as two addends, command.
std::vector<std::uint8_t> HostFrame(std::uint8_t target, std::uint32_t cmdLen, const std::uint8_t* cmd) {
  std::vector<std::uint8_t> frame(cmdLen + 3u);
  frame[0] = target;
  frame[1] = static_cast<std::uint8_t>(cmdLen <= 255 ? 0 : cmdLen - 255);
  frame[2] = static_cast<std::uint8_t>(cmdLen <= 255 ? cmdLen : 0xFF);
  if (cmdLen != 0) std::memcpy(frame.data() + 3, cmd, cmdLen);
  return frame;
}

// The reader's answer frame in `data` (`returned` bytes delivered): T − 2 data bytes into
// the caller's buffer, the status word as the result.
std::uint32_t ParseAnswer(std::span<const std::uint8_t> data, std::uint32_t returned,
                          std::uint32_t* respLen, std::span<std::uint8_t> resp) {
  if (returned < 3 || data.size() < 3) return kStatusReaderError;
  const std::uint8_t b1 = data[1];
  const std::uint8_t b2 = data[2];
  const std::size_t total = b1 < 0x80 ? std::size_t{b1} + b2 : std::size_t{b1 & 0x7Fu} * 256 + b2;
  if (total < 2) return kStatusReaderError;
  const std::size_t dataLen = total - 2;
  if (3 + total > data.size() || dataLen > resp.size()) return kStatusResponseTooLarge;
  // A frame that announces more than the device delivered is cut short: the rest of the
  // buffer holds no answer, and its zeros must not pass for data and a status word.
  if (3 + total > returned) return kStatusReaderError;
  if (!CopyResponse(resp, data.data() + 3, dataLen, respLen)) return kStatusResponseTooLarge;
  return FromCard(static_cast<std::uint32_t>(data[3 + dataLen] << 8 | data[3 + dataLen + 1]));
}

// The header of a request to target 1, with the sense area at 48.
platform::PassThroughHeader RequestHeader(std::uint8_t lun, std::uint8_t dataIn, std::uint32_t length,
                                          std::uint32_t seconds, std::uint8_t senseLength,
                                          std::uint8_t cdbLength, const std::uint8_t* cdb) {
  platform::PassThroughHeader h;
  h.targetId = kTargetId;
  h.lun = lun;
  h.cdbLength = cdbLength;
  h.senseInfoLength = senseLength;
  h.senseInfoOffset = kSenseOffset;
  h.dataIn = dataIn;
  h.dataTransferLength = length;
  h.timeOutValue = seconds;
  std::memcpy(h.cdb, cdb, cdbLength);
  return h;
}

void BuildRequest(std::vector<std::uint8_t>& block, std::uint8_t dataIn, std::uint32_t length,
                  std::uint32_t seconds, const std::uint8_t (&cdb)[kCdbLength]) {
  std::fill(block.begin(), block.end(), std::uint8_t{0});
  platform::PassThroughHeader h = RequestHeader(0, dataIn, length, seconds, kSenseLength, kCdbLength, cdb);
  h.dataBufferOffset = kDataOffset;
  platform::EncodePassThroughHeader(h, block);
}

// Issues the request; on class 2 a request the device refuses is forwarded through the
// device pipe service on the same handle (the handle may be the service's pipe).
bool IssueRequest(DeviceHandle* handle, std::vector<std::uint8_t>& block, bool modern) {
  if (Scsi().PassThrough(handle->osHandle, block)) return true;
  if (!modern) return false;
  std::uint32_t returned = 0;
  const auto size = static_cast<std::uint32_t>(block.size());
  return GetState().transports.forwardDeviceControl(handle->osHandle, platform::kIoctlScsiPassThrough, block.data(),
                                                    size, block.data(), size, &returned);
}

// The reader's condition in a completed request's sense data, or 0.
std::uint8_t ReaderCondition(std::span<const std::uint8_t> sense, std::size_t senseLength,
                             std::size_t required) {
  if (senseLength <= required || sense.size() < 14 || sense[12] != kReaderSense) return 0;
  return sense[13];
}

// The sense key of sense data in the fixed format (response code 70h/71h: the low half of
// byte 2) or the descriptor format (72h/73h: byte 1); 0 (no sense) for anything else.
std::uint8_t SenseKey(std::span<const std::uint8_t> sense, std::size_t senseLength) {
  const std::size_t length = std::min(senseLength, sense.size());
  if (length < 2) return 0;
  switch (sense[0] & 0x7F) {
    case 0x70:
    case 0x71: return length >= 3 ? sense[2] & 0x0F : 0;
    case 0x72:
    case 0x73: return sense[1] & 0x0F;
    default: return 0;
  }
}

std::uint32_t Exchange(DeviceHandle* handle, std::uint32_t cmdLen, const std::uint8_t* cmd,
                       std::uint32_t* respLen, std::span<std::uint8_t> resp, bool modern) {
  const std::vector<std::uint8_t> frame = HostFrame(handle->target, cmdLen, cmd);
  const std::uint8_t sendCdb[kCdbLength] = {0xFE, 0xF0, static_cast<std::uint8_t>(frame.size())};
  const std::uint8_t receiveCdb[kCdbLength] = {0xFE, 0xF1};
  std::vector<std::uint8_t> block(kBlockSize);
  const auto sense = std::span<const std::uint8_t>(block).subspan(kSenseOffset, kSenseLength);
  const auto senseLength = [&] { return block[7]; };
  const auto scsiStatus = [&] { return block[2]; };
  constexpr std::size_t kRequired = 12;
  // A request the device refuses with a status other than GOOD and sense data that are not
  // the reader's own: a UNIT ATTENTION (the first request after a reset or a media change)
  // is asked once more at each stage, as SCSI hosts do; any other refusal of the send ends
  // the exchange, since the reader never took the command.
  const auto unitAttention = [&] {
    return scsiStatus() != kScsiGood && SenseKey(sense, senseLength()) == kSenseKeyUnitAttention;
  };

  bool longWait = false;
  bool sendAskedAgain = false;
  for (int sends = 0;;) {
    BuildRequest(block, platform::kScsiDataOut, static_cast<std::uint32_t>(frame.size()), kSendSeconds, sendCdb);
    std::memcpy(block.data() + kDataOffset, frame.data(), frame.size());
    if (!IssueRequest(handle, block, modern)) return kStatusFailure;
    const std::uint8_t condition = ReaderCondition(sense, senseLength(), kRequired);
    if (condition == kReaderFailed) return kStatusReaderError;
    if (condition == kReaderBusy) {
      Clock().SleepMs(kRetryPauseMs);
      if (++sends < kBusySends) continue;
      return kStatusReaderBusy;
    }
    if (condition == 0 && scsiStatus() != kScsiGood) {
      if (unitAttention() && !sendAskedAgain) {
        sendAskedAgain = true;
        continue;
      }
      return kStatusFailure;
    }
    longWait = condition == kAnswerNotReady;
    break;
  }
  TraceFrame(TraceDirection::kToReader, "scsi", frame);

  bool receiveAskedAgain = false;
  for (int receives = 0;;) {
    BuildRequest(block, platform::kScsiDataIn, kDataAreaSize, longWait ? kLongReceiveSeconds : kReceiveSeconds,
                 receiveCdb);
    if (!IssueRequest(handle, block, modern)) return kStatusFailure;
    const std::uint8_t condition = ReaderCondition(sense, senseLength(), kRequired);
    if (condition == 0 && unitAttention() && !receiveAskedAgain) {
      receiveAskedAgain = true;
      continue;
    }
    if (condition == kAnswerNotReady) {
      Clock().SleepMs(kRetryPauseMs);
      if (++receives < kNotReadyReceives) continue;
      return kStatusAnswerNotReady;
    }
    if (condition == kReaderFailed) return kStatusReaderError;
    break;
  }
  platform::PassThroughHeader h;
  platform::DecodePassThroughHeader(block, h);
  const auto data = std::span<const std::uint8_t>(block).subspan(kDataOffset);
  TraceFrame(TraceDirection::kFromReader, "scsi",
             data.first(std::min<std::size_t>(h.dataTransferLength, data.size())));
  return ParseAnswer(data, h.dataTransferLength, respLen, resp);
}

std::uint32_t LegacyExchange(DeviceHandle* handle, std::uint32_t cmdLen, const std::uint8_t* cmd,
                             std::uint32_t* respLen, std::span<std::uint8_t> resp) {
  std::vector<std::uint8_t> frame = HostFrame(handle->target, cmdLen, cmd);
  const std::uint8_t sendCdb[kCdbLength] = {0xFE, 0xF0, static_cast<std::uint8_t>(frame.size())};
  const std::uint8_t receiveCdb[kCdbLength] = {0xFE, 0xF1, 0x05};
  std::uint8_t sense[kDirectSenseLength];
  std::uint8_t senseLength = 0;
  constexpr std::size_t kRequired = 0;

  bool longWait = false;
  for (int sends = 0;;) {
    std::memset(sense, 0, sizeof sense);
    auto length = static_cast<std::uint32_t>(frame.size());
    if (!ScsiPassThroughDirect(handle->osHandle, 0, &senseLength, sense, kLegacySendSeconds, kCdbLength, sendCdb,
                               false, &length, frame.data())) {
      return kStatusFailure;
    }
    ++sends;
    const std::uint8_t condition = ReaderCondition(sense, senseLength, kRequired);
    if (condition == kReaderBusy && sends < kBusySends) {
      Clock().SleepMs(kRetryPauseMs);
      continue;
    }
    longWait = condition == kAnswerNotReady;
    break;
  }
  TraceFrame(TraceDirection::kToReader, "scsi", frame);

  std::vector<std::uint8_t> answer(kLegacyReceiveSize);
  std::uint32_t length = 0;
  for (int receives = 0;;) {
    std::memset(sense, 0, sizeof sense);
    std::fill(answer.begin(), answer.end(), std::uint8_t{0});
    length = kLegacyReceiveSize;
    if (!ScsiPassThroughDirect(handle->osHandle, 0, &senseLength, sense,
                               longWait ? kLongReceiveSeconds : kReceiveSeconds, kCdbLength, receiveCdb, true,
                               &length, answer.data())) {
      return kStatusFailure;
    }
    ++receives;
    const std::uint8_t condition = ReaderCondition(sense, senseLength, kRequired);
    if (condition == kAnswerNotReady) {
      if (receives >= kLegacyNotReadyReceives) return kStatusReaderBusy;
      Clock().SleepMs(kRetryPauseMs);
      continue;
    }
    if (condition == kReaderFailed) return kStatusReaderError;
    break;
  }
  TraceFrame(TraceDirection::kFromReader, "scsi",
             std::span<const std::uint8_t>(answer).first(std::min<std::size_t>(length, answer.size())));
  return ParseAnswer(answer, length, respLen, resp);
}

}  // namespace

// ---- instance scan ------------------------------------------------------------------------

std::vector<std::string> StorageInstanceScan(int selector) {
  platform::Registry& registry = *GetState().platform.registry;
  const platform::RegistryKey key = registry.OpenKey(selector == 0 ? platform::kDiskEnumKey : platform::kCdromEnumKey);
  if (key == platform::kNoRegistryKey) return {};
  std::vector<std::string> list;
  std::uint8_t count[4] = {};
  std::size_t size = 0;
  if (!registry.QueryValue(key, "Count", count, &size)) {
    registry.CloseKey(key);
    return {};
  }
  std::vector<std::uint8_t> text(kInstanceValueBuffer);
  for (unsigned i = 0; i < count[0] && list.size() < kMaxInstances; ++i) {
    std::fill(text.begin(), text.end(), std::uint8_t{0});
    if (!registry.QueryValue(key, std::to_string(i), text, &size)) {
      registry.CloseKey(key);
      return {};
    }
    std::string instance(reinterpret_cast<const char*>(text.data()), std::min(size, text.size()));
    instance.resize(std::strlen(instance.c_str()));
    for (char& c : instance) c = platform::AsciiUpper(c);
    const bool marked = std::any_of(std::begin(kMarks), std::end(kMarks), [&](std::string_view mark) {
      return instance.find(mark) != std::string::npos;
    });
    if (!marked) continue;
    if (instance.size() > kMaxInstanceLength) instance.resize(kMaxInstanceLength);
    list.push_back(std::move(instance));
  }
  registry.CloseKey(key);
  return list;
}

// ---- opens --------------------------------------------------------------------------------

DeviceHandle* FlashDiskOpen(const char* name, std::uint32_t, std::uint32_t) {
  if (name == nullptr) return kInvalidDeviceHandle;
  if (PlatformClass() == kPlatformClass9x) return LegacyFlashDiskOpen(name);
  return SlotOpen(name, true);
}

DeviceHandle* CdromOpen(const char* name, std::uint32_t, std::uint32_t) {
  if (name == nullptr) return kInvalidDeviceHandle;
  if (PlatformClass() == kPlatformClass9x) return LegacyFlashDiskOpen(name);
  return SlotOpen(name, false);
}

DeviceHandle* LegacyFlashDiskOpen(const char* name) {
  if (name == nullptr) return kInvalidDeviceHandle;
  const int number = DigitAfter(name, "flashdisk", '0');
  if (number < 0 || !StartFlagAllows()) return kInvalidDeviceHandle;
  std::vector<std::string> paths = Scsi().VendorInterfaces();
  if (paths.size() > kMaxVendorInterfaces) paths.resize(kMaxVendorInterfaces);
  if (static_cast<std::size_t>(number) >= paths.size()) return kInvalidDeviceHandle;
  const platform::OsHandle os = Scsi().Open(paths[static_cast<std::size_t>(number)]);
  if (os == platform::kInvalidOsHandle) return kInvalidDeviceHandle;
  return NewStorageHandle(os, 0, kCardAddress);
}

// ---- exchange -----------------------------------------------------------------------------

std::uint32_t ScsiExchange(DeviceHandle* handle, std::uint32_t cmdLen, const std::uint8_t* cmd,
                           std::uint32_t* respLen, std::span<std::uint8_t> resp) {
  if (!IsValidHandle(handle) || (cmd == nullptr && cmdLen != 0)) return kStatusFailure;
  if (cmdLen > kLargestFrameCommand) return kStatusFailure;  // the frame cannot carry it
  const std::uint8_t platformClass = PlatformClass();
  if (platformClass == kPlatformClass9x) return LegacyExchange(handle, cmdLen, cmd, respLen, resp);
  return Exchange(handle, cmdLen, cmd, respLen, resp, platformClass == kPlatformClassModern);
}

bool ScsiPassThroughDirect(platform::OsHandle handle, std::uint8_t lun, std::uint8_t* senseLength,
                           std::uint8_t* sense, std::uint32_t timeoutSeconds, std::uint8_t cdbLength,
                           const std::uint8_t* cdb, bool dataIn, std::uint32_t* dataLength,
                           std::uint8_t* data) {
  if (dataLength == nullptr || cdb == nullptr || cdbLength > 16) return false;
  const std::uint32_t asked = dataIn ? std::min<std::uint32_t>(*dataLength, kDataAreaSize) : *dataLength;
  if (data == nullptr && asked != 0) return false;
  // The caller's buffer is used in place when it is long enough and aligned; otherwise a
  // buffer of its own, at least 8 bytes, zero-filled.
  std::uint32_t length = asked;
  std::vector<std::uint8_t> own;
  const bool aligned = reinterpret_cast<std::uintptr_t>(data) % 4 == 0;
  if (length < 8 || !aligned) {
    length = std::max<std::uint32_t>(length, 8);
    own.assign(length, 0);
    if (!dataIn && asked != 0) std::memcpy(own.data(), data, asked);
  }
  std::uint8_t* buffer = own.empty() ? data : own.data();

  std::uint8_t block[kDirectBlockSize] = {};
  platform::PassThroughHeader h =
      RequestHeader(lun, dataIn ? platform::kScsiDataIn : platform::kScsiDataOut, length, timeoutSeconds,
                    kDirectSenseLength, cdbLength, cdb);
  platform::EncodePassThroughHeader(h, block);
  if (!Scsi().PassThroughDirect(handle, block, std::span<std::uint8_t>(buffer, length))) return false;

  platform::DecodePassThroughHeader(block, h);
  const std::uint8_t returnedSense = std::min(h.senseInfoLength, kDirectSenseLength);
  if (senseLength != nullptr) *senseLength = returnedSense;
  if (sense != nullptr && returnedSense != 0) {
    std::memcpy(sense, block + kSenseOffset, returnedSense);
    return true;
  }
  *dataLength = h.dataTransferLength;
  if (dataIn && !own.empty() && asked != 0) {
    std::memcpy(data, own.data(), std::min(h.dataTransferLength, asked));
  }
  return true;
}

}  // namespace devicelink
