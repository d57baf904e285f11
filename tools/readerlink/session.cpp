/*
 * Holds one DeviceLink handle and reports each step of a run. The constructor sets process-wide
 * DeviceLink state (trace hook, automatic GET RESPONSE, answer limits), and the destructor resets
 * the hook and GET RESPONSE. Open creates the record file before opening the reader. Exchange and
 * Reset print each step as text or as one JSON object per line and remember answered commands.
 * Note keeps the worst exit code, and Finish closes the handle and either writes the record
 * through RecordFile or discards it. FlushOutput runs after steps, so a failed standard output is
 * reported once and decides the exit code.
 */
#include "tools/readerlink/session.h"

#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "devicelink/devicelink.h"
#include "devicelink/trace.h"
#include "tools/reader_emulator/card.h"
#include "tools/readerlink/atr.h"
#include "tools/readerlink/json.h"
#include "tools/readerlink/names.h"
#include "tools/readerlink/reason.h"
#include "tools/readerlink/replay.h"
#include "tools/readerlink/status.h"

namespace readerlink {
namespace {

// Large enough for every transport's longest answer (mass storage: 32765 bytes).
constexpr std::size_t kResponseCapacity = 65536;

// DeviceLink's own diagnostic lines (the PC/SC transport's) go to standard output. In JSON
// mode they would break the stream of objects: while DeviceLink runs they are collected
// instead, and put into the object of the step.
class DiagnosticCapture {
 public:
  // When active, the destructor installs DeviceLineToStdout rather than any handler that was set
  // before. When inactive, it touches nothing.
  explicit DiagnosticCapture(bool active) : active_(active) {
    if (active_) DeviceSetLineHandler(&Collect, this);
  }
  ~DiagnosticCapture() {
    if (active_) DeviceSetLineHandler(&DeviceLineToStdout, nullptr);
  }
  DiagnosticCapture(const DiagnosticCapture&) = delete;
  DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  static void Collect(void* context, const char* text) {
    std::string_view line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    static_cast<DiagnosticCapture*>(context)->lines_.emplace_back(line);
  }

  bool active_ = false;
  std::vector<std::string> lines_;
};

// Prints every frame with the wall-clock time to the trace stream.
void TraceToStream(void* context, const devicelink::TraceEvent& event) {
  auto* stream = static_cast<std::FILE*>(context);
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // Example line: "14:03:07.123456 serial   > 01 00 02 AA BB CK". The transport is padded to 8
  // characters, and > marks frames going to the reader.
  std::fprintf(stream, "%02d:%02d:%02d.%06ld %-8s %s %s\n", local.tm_hour, local.tm_min,
               local.tm_sec, static_cast<long>(now.tv_usec), event.transport,
               event.direction == devicelink::TraceDirection::kToReader ? ">" : "<",
               SpacedHex(event.bytes).c_str());
  std::fflush(stream);
}

// The ATR of an open PC/SC handle; nothing for other kinds or when the service fails.
Bytes CardAtr(DeviceHandle* handle) {
  if (handle->kind != kKindPcsc) return {};
  // The buffer is 64 bytes, cut to the length the service reports.
  Bytes atr(64);
  std::size_t length = 0;
  if (DeviceCardAtr(handle, atr.data(), atr.size(), &length) != 0) return {};
  atr.resize(length);
  return atr;
}

// `,"reason":…,"hint":…` for a JSON object of a failed step (the hint only when there is one).
std::string JsonFailure(const FailureReason& failure) {
  std::string out = ",\"reason\":" + JsonString(failure.reason);
  if (!failure.hint.empty()) out += ",\"hint\":" + JsonString(failure.hint);
  return out;
}

// Sets the answer limit of the transport to `ms` (TimeoutRefusal says which have one).
void SetAnswerLimit(Transport transport, std::uint32_t ms) {
  std::vector<DeviceLimit> limits;
  // PC/SC, mass storage and vendor-driver readers get no limit, matching the transports
  // TimeoutRefusal refuses. Each limit is a DeviceLink setting, not tied to this handle.
  switch (transport) {
    case Transport::kSerial:
      limits = {DEVICELINK_LIMIT_SERIAL_PROBE_BYTE, DEVICELINK_LIMIT_SERIAL_WORK_BYTE};
      break;
    case Transport::kNetworkPlain:
    case Transport::kNetworkEnveloped:
      limits = {DEVICELINK_LIMIT_TCP_ANSWER};
      break;
    case Transport::kHid:
      limits = {DEVICELINK_LIMIT_HID_FIXED_ADDRESS_READ, DEVICELINK_LIMIT_HID_RECORD_ADDRESS_READ,
                DEVICELINK_LIMIT_HID_FEATURE_ANSWER};
      break;
    case Transport::kPcsc:
    case Transport::kMassStorage:
    case Transport::kVendorDriver:
      break;
  }
  for (const DeviceLimit limit : limits) DeviceSetLimit(limit, ms);
}

}  // namespace

const char* TimeoutRefusal(Transport transport) {
  switch (transport) {
    case Transport::kPcsc:
      return "PC/SC's SCardTransmit has no time limit";
    case Transport::kMassStorage:
      return "the mass-storage transport counts whole seconds per command";
    case Transport::kVendorDriver:
      return "the vendor driver's exchange has no time limit of its own";
    case Transport::kSerial:
    case Transport::kNetworkPlain:
    case Transport::kNetworkEnveloped:
    case Transport::kHid:
      return nullptr;
  }
  return nullptr;
}

bool OutputWorks(std::FILE* out, std::FILE* err) {
  // errno is cleared so that a stream already in error, with a flush that succeeds, prints no
  // stale reason.
  errno = 0;
  const bool flushed = std::fflush(out) == 0;
  if (flushed && std::ferror(out) == 0) return true;
  // A failed write earlier (DeviceLink's own lines go to standard output too) may have left
  // the error flag without this flush failing.
  const int error = flushed ? 0 : errno;
  std::fprintf(err, "readerlink: cannot write to standard output%s%s\n", error != 0 ? ": " : "",
               error != 0 ? std::strerror(error) : "");
  return false;
}

void Session::FlushOutput() {
  // Once output has failed it is not checked again, so the message about standard output is
  // printed only once.
  if (!OutputFailed() && !OutputWorks(out_, err_)) Note(kExitOutput);
}

Session::Session(SessionOptions options, std::FILE* out, std::FILE* err)
    : options_(std::move(options)), out_(out), err_(err) {
  // The hook writes to err_, so traces never mix with JSON on standard output.
  if (options_.trace) devicelink::SetTraceHook(&TraceToStream, err_);
  DeviceSetAutoGetResponse(options_.autoGetResponse);
  if (options_.timeoutMs) SetAnswerLimit(options_.transport, *options_.timeoutMs);
}

Session::~Session() {
  if (IsValidHandle(handle_)) DeviceClose(handle_);
  devicelink::SetTraceHook(nullptr, nullptr);
  DeviceSetAutoGetResponse(true);
}

DeviceHandle* Session::OpenReader(std::vector<std::string>* diagnostics) {
  // Diagnostic lines are collected only in JSON mode, and frames only when recording. Both
  // captures end when this function returns.
  DiagnosticCapture capture(options_.json);
  // What the open itself exchanges goes into the recording too, so that a strict replay can
  // open.
  std::optional<OpenCapture> frames;
  if (!options_.recordFile.empty()) frames.emplace();
  DeviceHandle* handle = DeviceOpen(options_.name.c_str(), options_.param, options_.option);
  *diagnostics = capture.Lines();
  // Only when recording and the open succeeded do the open's own exchanges go into record_, before
  // any user command. A reopen from Reset runs through here too, so each identification answer is
  // added again to the same rule.
  if (frames && IsValidHandle(handle)) {
    for (auto& [command, answer] : frames->Exchanges()) Remember(command, std::move(answer));
    openedKind_ = handle->kind;
    if (handle->kind == kKindPcsc) openedAtr_ = CardAtr(handle);
  }
  return handle;
}

bool Session::Open() {
  // The record file is made before the reader is touched: a folder that cannot be written
  // ends the session before anything reaches the card.
  if (!options_.recordFile.empty()) {
    std::string error;
    // A record file that cannot be created counts as a usage error, and the reader is never
    // opened.
    if (!recordFile_.Create(options_.recordFile, &error)) {
      std::fprintf(err_, "readerlink: cannot write %s: %s\n", options_.recordFile.c_str(),
                   error.c_str());
      Note(kExitUsage);
      return false;
    }
  }
  std::vector<std::string> diagnostics;
  handle_ = OpenReader(&diagnostics);
  const bool ok = IsValidHandle(handle_);
  // opened_ stays true even if a later reopen fails, so Finish still writes what was recorded.
  if (ok) opened_ = true;
  // LastFailure is read right after DeviceOpen, before any other DeviceLink call, while the
  // thread's last error still belongs to the open.
  const FailureReason failure = ok ? FailureReason{} : LastFailure(options_.transport);
  const std::string tried = DescribeOpen(options_.name, options_.param, options_.option);
  if (options_.json) {
    // Example object:
    // {"type":"open","name":"com3","ok":false,"tried":"…","reason":"…","diagnostics":[]}. The
    // kind, reader and ATR members appear only on success.
    std::fprintf(out_, "{\"type\":\"open\",\"name\":%s,\"ok\":%s", JsonString(options_.name).c_str(),
                 ok ? "true" : "false");
    if (ok) {
      std::fprintf(out_, ",\"kind\":%d,\"reader\":%s", handle_->kind,
                   JsonString(DescribeOpened(handle_->kind, options_.name, options_.param,
                                             options_.option)).c_str());
      std::fputs(AtrJson().c_str(), out_);
    }
    std::fprintf(out_, ",\"tried\":%s", JsonString(tried).c_str());
    if (!ok) std::fputs(JsonFailure(failure).c_str(), out_);
    std::fprintf(out_, ",\"diagnostics\":%s}\n", JsonArray(diagnostics).c_str());
    std::fflush(out_);
  } else if (ok) {
    PrintAtr();
  }
  if (ok && options_.verbose) {
    std::fprintf(err_, "readerlink: opened %s: %s\n", options_.name.c_str(),
                 DescribeOpened(handle_->kind, options_.name, options_.param, options_.option).c_str());
  }
  FlushOutput();  // also catches a PC/SC line of the open that could not be written
  // The failure text goes to standard error in both modes. In JSON mode it follows the object
  // already written.
  if (!ok) {
    std::fprintf(err_, "readerlink: cannot open %s: tried %s\n", options_.name.c_str(),
                 tried.c_str());
    PrintFailure(failure);
    Note(kExitOpenFailed);
  }
  return ok;
}

void Session::PrintFailure(const FailureReason& failure) {
  if (!failure.reason.empty()) std::fprintf(err_, "readerlink: reason: %s\n", failure.reason.c_str());
  if (!failure.hint.empty()) std::fprintf(err_, "readerlink: hint: %s\n", failure.hint.c_str());
}

bool Session::Exchange(const Bytes& command, int line) {
  // Each exchange gets a 64 KiB answer buffer. The data span is clamped to the buffer even if
  // respLen reports more.
  std::vector<std::uint8_t> resp(kResponseCapacity);
  std::uint32_t respLen = 0;
  std::vector<std::string> diagnostics;
  const std::uint8_t kind = handle_->kind;
  std::uint32_t status;
  StatusSource source;
  const auto started = std::chrono::steady_clock::now();
  {
    DiagnosticCapture capture(options_.json);
    status = DeviceExchangeFull(handle_, static_cast<std::uint32_t>(command.size()), command.data(),
                                &respLen, resp.data(), resp.size());
    // The source is read inside the block, straight after the exchange and before any other
    // DeviceLink call.
    source = LastResultSource();
    diagnostics = capture.Lines();
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  const std::span<const std::uint8_t> data(resp.data(), std::min<std::size_t>(respLen, resp.size()));
  const StatusInfo info = DescribeStatus(kind, status, command, source);
  // A reason is fetched only when the library, not the card, decided the status.
  const FailureReason failure =
      info.source == StatusSource::kLibrary ? LastFailure(options_.transport) : FailureReason{};

  if (options_.json) {
    std::fprintf(out_, "{\"type\":\"exchange\"");
    if (line != 0) std::fprintf(out_, ",\"line\":%d", line);
    std::fprintf(out_,
                 ",\"command\":\"%s\",\"response\":\"%s\",\"status\":%u,\"code\":%s,"
                 "\"meaning\":%s,\"source\":\"%s\",\"ms\":%.3f,\"diagnostics\":%s",
                 PlainHex(command).c_str(), PlainHex(data).c_str(), status,
                 JsonString(info.code).c_str(), JsonString(info.meaning).c_str(),
                 info.source == StatusSource::kCard ? "card" : "library", ms,
                 JsonArray(diagnostics).c_str());
    if (info.source == StatusSource::kLibrary) std::fputs(JsonFailure(failure).c_str(), out_);
    std::fputs("}\n", out_);
  } else {
    std::fprintf(out_, "> %s\n", SpacedHex(command).c_str());
    if (!data.empty()) std::fprintf(out_, "< %s\n", SpacedHex(data).c_str());
    std::fprintf(out_, "%s\n", StatusLine(info).c_str());
  }
  FlushOutput();
  // In JSON mode the reason and hint are already in the object, so only text mode prints them
  // here, after the flush.
  if (!options_.json) PrintFailure(failure);

  // Library failures are never rules. They appear in the record only as "# not recorded" lines,
  // and the exchange returns false.
  if (info.source == StatusSource::kLibrary) {
    Note(kExitLibrary);
    unrecorded_.push_back(SpacedHex(command) + ": " + StatusLine(info));
    return false;
  }
  // An answer that is not a success is still recorded, so a replay gives the same status.
  if (!info.success) Note(kExitCardStatus);
  Bytes answer(data.begin(), data.end());
  // The status word is appended high byte first, so 0x6A82 ends the answer with 6A 82, as the card
  // sent it.
  answer.push_back(static_cast<std::uint8_t>(status >> 8));
  answer.push_back(static_cast<std::uint8_t>(status));
  Remember(command, std::move(answer));
  return info.success;
}

std::string Session::AtrJson() {
  const Bytes atr = CardAtr(handle_);
  if (atr.empty()) return "";
  std::string members = ",\"atr\":\"" + PlainHex(atr) + "\"";
  if (options_.verbose) {
    // The decoding object is added only with --verbose.
    members += ",\"decoding\":{" + AtrJsonMembers(DecodeAtr(atr), LookUpAtr(atr)) + "}";
  }
  return members;
}

void Session::PrintAtr() {
  const Bytes atr = CardAtr(handle_);
  if (atr.empty()) return;
  std::fprintf(out_, "ATR %s\n", SpacedHex(atr).c_str());
  if (options_.verbose) {
    for (const std::string& line : AtrLines(DecodeAtr(atr))) std::fprintf(out_, "  %s\n", line.c_str());
    for (const std::string& card : LookUpAtr(atr)) std::fprintf(out_, "  card       %s\n", card.c_str());
  }
  std::fflush(out_);
}

bool Session::ResetCard(int line, bool cold) {
  const char* how = cold ? "cold" : "warm";
  const std::int32_t result = DeviceResetCard(handle_, cold);
  const bool ok = result == 0;
  if (options_.json) {
    std::fprintf(out_, "{\"type\":\"reset\",\"line\":%d,\"ok\":%s,\"how\":\"%s\"%s}\n", line,
                 ok ? "true" : "false", how, ok ? AtrJson().c_str() : "");
  } else if (ok) {
    std::fprintf(out_, "reset (%s card reset)\n", how);
    PrintAtr();
  }
  std::fflush(out_);
  if (!ok) {
    // The result is described as a PC/SC status code through kKindPcsc.
    const StatusInfo info = DescribeStatus(kKindPcsc, static_cast<std::uint32_t>(result), {},
                                           StatusSource::kLibrary);
    std::fprintf(err_, "readerlink: line %d: the %s reset of the card in %s failed: %s\n", line,
                 how, options_.name.c_str(), StatusLine(info).c_str());
    // A failed card reset counts as a failed open for the exit code.
    Note(kExitOpenFailed);
  }
  return ok;
}

bool Session::Reset(int line, bool cold) {
  // Only PC/SC handles reset the card. Every other reader is closed and reopened, which repeats
  // the open's own exchanges.
  if (IsValidHandle(handle_) && handle_->kind == kKindPcsc) return ResetCard(line, cold);
  if (IsValidHandle(handle_)) DeviceClose(handle_);
  std::vector<std::string> diagnostics;
  // If the reopen fails, handle_ is invalid, and RunPrompt stops on the false return.
  handle_ = OpenReader(&diagnostics);
  const bool ok = IsValidHandle(handle_);
  const FailureReason failure = ok ? FailureReason{} : LastFailure(options_.transport);
  if (options_.json) {
    std::fprintf(out_, "{\"type\":\"reset\",\"line\":%d,\"ok\":%s,\"how\":\"reopen\"", line,
                 ok ? "true" : "false");
    if (!ok) std::fputs(JsonFailure(failure).c_str(), out_);
    std::fprintf(out_, ",\"diagnostics\":%s}\n", JsonArray(diagnostics).c_str());
  } else {
    // In text mode this line is printed even when the reopen failed; the failure follows on
    // standard error.
    std::fprintf(out_, "reset (closed and reopened: only PC/SC readers reset the card)\n");
  }
  FlushOutput();
  if (!ok) {
    std::fprintf(err_, "readerlink: line %d: cannot reopen %s: tried %s\n", line,
                 options_.name.c_str(),
                 DescribeOpen(options_.name, options_.param, options_.option).c_str());
    PrintFailure(failure);
    Note(kExitOpenFailed);
  }
  return ok;
}

int Session::Finish() {
  if (IsValidHandle(handle_)) {
    DeviceClose(handle_);
    // Clearing the handle stops the destructor from closing it a second time.
    handle_ = kInvalidDeviceHandle;
  }
  // A session that never opened the reader has nothing to record: an earlier recording in
  // the file stays as it was.
  if (recordFile_.Stream() != nullptr && !opened_) recordFile_.Discard();
  // Discard clears the stream, so a session that never opened skips the writing here.
  if (recordFile_.Stream() != nullptr) {
    WriteRecord(recordFile_.Stream());
    if (std::string error; !recordFile_.Commit(&error)) {
      std::fprintf(err_, "readerlink: cannot write %s: %s\n", options_.recordFile.c_str(),
                   error.c_str());
      Note(kExitUsage);
    }
  }
  return exitCode_;
}

void Session::Note(int code) {
  // The worst outcome decides: a failed output, a failed open, then the library's own values,
  // then card statuses. An output that failed outranks them all: nothing else was heard.
  static constexpr int kRank[] = {0, 1, 4, 2, 3, 5};  // by exit code 0..5
  if (exitCode_ == kExitOk || kRank[code] > kRank[exitCode_]) exitCode_ = code;
}

void Session::Remember(const Bytes& command, Bytes answer) {
  // Rules keep the order in which commands were first seen. Each repeat of a command adds its
  // answer to the same rule's list, in arrival order.
  auto it = std::find_if(record_.begin(), record_.end(),
                         [&](const Recorded& r) { return r.command == command; });
  if (it == record_.end()) {
    record_.push_back({command, {}});
    it = record_.end() - 1;
  }
  it->answers.push_back(std::move(answer));
}

void Session::WriteRecord(std::FILE* file) const {
  std::fprintf(file, "# reader-emulator rules recorded by readerlink from %s\n",
               options_.name.c_str());
  for (const std::string& line : ReplayLines(openedKind_, options_.name, options_.param,
                                             options_.recordFile, openedAtr_)) {
    std::fprintf(file, "%s\n", line.c_str());
  }
  for (const std::string& line : unrecorded_) std::fprintf(file, "# not recorded: %s\n", line.c_str());
  // The emulator takes the first rule whose prefix matches: longer commands go first so that
  // a recorded command never answers for a longer one that begins with it.
  std::vector<Recorded> rules = record_;
  std::stable_sort(rules.begin(), rules.end(), [](const Recorded& a, const Recorded& b) {
    return a.command.size() > b.command.size();
  });
  for (const Recorded& recorded : rules) {
    emu::Rule rule;
    rule.prefix = recorded.command;
    rule.answers = recorded.answers;
    std::fprintf(file, "%s\n", emu::RuleLine(rule).c_str());
  }
}

}  // namespace readerlink
