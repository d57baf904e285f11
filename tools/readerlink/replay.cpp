/*
 * Works out what a replay needs. OpenCapture installs itself as DeviceLink's trace hook for as
 * long as it lives, passes each event on to the hook that was set before, and restores that hook
 * when destroyed. Frames are stored raw and decoded only by Exchanges, which reads serial short
 * frames and plain TCP frames and pairs each whole command with the next whole answer. ReplayLines
 * builds the header comment lines that name the reader-emulator command and the name to open the
 * replay by.
 */
#include "tools/readerlink/replay.h"

#include <optional>

#include "devicelink/device_link.h"
#include "devicelink/state.h"
#include "platform/ascii.h"

namespace readerlink {
namespace {

constexpr std::uint8_t kRepeatControl = 0x81;  // a short frame asking for a repeat or a resend

// The data of a whole short frame (address, control, n, n bytes, check), or false.
bool ShortFrameData(const Bytes& frame, bool fromReader, Bytes* data) {
  // Example: 01 00 02 AA BB CK is 6 bytes, which equals 4 + 2. CK must equal the XOR of every byte
  // before it, and the data is AA BB.
  if (frame.size() < 4 || frame.size() != 4u + frame[2]) return false;
  // Repeat frames (control 0x81) are skipped in both directions, and commands must carry control
  // 0x00. Neither kind is counted as an exchange.
  if (frame[1] == kRepeatControl || (!fromReader && frame[1] != 0x00)) return false;
  std::uint8_t check = 0;
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) check ^= frame[i];
  if (check != frame.back()) return false;
  data->assign(frame.begin() + 3, frame.end() - 1);
  return true;
}

// A plain network request (target, length high, low, command, check) or answer (one byte,
// length high, low, data and status word), or false.
bool PlainFrameData(const Bytes& frame, bool fromReader, Bytes* data) {
  if (frame.size() < 3) return false;
  // The length is big-endian in bytes 1 and 2. A command carries one trailing byte after its data
  // and an answer none, so a 5-byte request is 9 bytes and a 5-byte answer is 8.
  const std::size_t length = static_cast<std::size_t>(frame[1]) << 8 | frame[2];
  const std::size_t trailer = fromReader ? 0 : 1;
  if (frame.size() != 3 + length + trailer) return false;
  data->assign(frame.begin() + 3, frame.begin() + 3 + static_cast<std::ptrdiff_t>(length));
  return true;
}

// `text` as one word of a shell command line.
std::string ShellWord(const std::string& text) {
  // Text made only of the listed characters is returned as it is. Anything else is wrapped in
  // single quotes with each ' written as '\'', so "my file" becomes 'my file' and an empty text
  // becomes ''.
  if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_./:=,+@-") == std::string::npos) {
    return text;
  }
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

// The earlier hook is copied before this one is installed, so the destructor can put it back.
OpenCapture::OpenCapture() : previous_(devicelink::GetState().trace) {
  devicelink::SetTraceHook(&Collect, this);
}

OpenCapture::~OpenCapture() { devicelink::SetTraceHook(previous_.fn, previous_.context); }

void OpenCapture::Collect(void* context, const devicelink::TraceEvent& event) {
  auto* self = static_cast<OpenCapture*>(context);
  // The bytes are copied into the frame, so frames_ owns its data. The earlier hook, such as
  // --trace's printer, still sees every event.
  self->frames_.push_back({event.direction, event.transport, Bytes(event.bytes.begin(), event.bytes.end())});
  if (self->previous_.fn != nullptr) self->previous_.fn(self->previous_.context, event);
}

std::vector<std::pair<Bytes, Bytes>> OpenCapture::Exchanges() const {
  std::vector<std::pair<Bytes, Bytes>> exchanges;
  std::optional<Bytes> command;
  for (const Frame& frame : frames_) {
    const bool fromReader = frame.direction == devicelink::TraceDirection::kFromReader;
    Bytes data;
    const bool whole = frame.transport == "serial" ? ShortFrameData(frame.bytes, fromReader, &data)
                       : frame.transport == "tcp"  ? PlainFrameData(frame.bytes, fromReader, &data)
                                                   : false;
    if (!whole) continue;
    // A new command replaces any earlier unanswered one, so a resent command pairs with the answer
    // that follows the last send. Answers shorter than two bytes (no status word), or with no
    // command waiting, are dropped.
    if (!fromReader) {
      command = std::move(data);
    } else if (command && data.size() >= 2) {
      exchanges.emplace_back(std::move(*command), std::move(data));
      command.reset();
    }
  }
  return exchanges;
}

std::vector<std::string> ReplayLines(std::uint8_t kind, const std::string& name,
                                     std::uint32_t param, const std::string& recordFile,
                                     const Bytes& atr) {
  // The record file name goes through ShellWord so the printed command can be pasted into a shell
  // as it is.
  const std::string rules = "--strict --rules " + ShellWord(recordFile);
  const std::string lower = platform::LowerAscii(name);
  switch (kind) {
    case kKindSerialShort:
    case kKindSerialLong:
      return {"# Replay: reader-emulator --serial " +
                  std::string(kind == kKindSerialLong ? "razor" : "plain") + " " + rules,
              "#   and point an alias at the pseudo-terminal it prints: ln -sf PTS "
              "~/.config/readerdemo/ports/" + lower};
    case kKindNetworkPlain:
      // The note appears only for names other than com6, whose address cannot be chosen.
      return {"# Replay: reader-emulator --tcp plain --listen 127.0.0.1:9500 " + rules,
              "#   and open it as com6 --param 127.0.0.1" +
                  (lower == "com6" ? std::string() : " (" + lower + "'s own address is fixed)")};
    case kKindNetworkEnveloped: {
      // com9 always uses port 23. The other enveloped names use param as the port, so "ip…:4100"
      // gives 4100.
      const std::uint32_t port = lower == "com9" ? 23 : param;
      return {"# Replay: reader-emulator --tcp envelope --listen 127.0.0.1:" + std::to_string(port) +
                  " " + rules,
              "#   and open it as ip127.0.0.1:" + std::to_string(port) +
                  (lower == "com9" ? " (com9's own address is fixed)" : "")};
    }
    case kKindPcsc:
      return {"# Replay: reader-emulator --vpcd" +
                  (atr.empty() ? std::string() : " --atr " + PlainHex(atr)) + " " + rules,
              "#   and open it as ccid1 once the card is in pcscd's virtual reader "
              "(vsmartcard-vpcd)"};
    // Every other kind falls here, and the lines suggest a TCP front on port 4100.
    default:
      return {"# Replay: the emulator has no front for this reader; these rules replay "
              "through its TCP or serial fronts only, e.g.",
              "#   reader-emulator --tcp envelope --listen 127.0.0.1:4100 " + rules +
                  ", opened as ip127.0.0.1:4100"};
  }
}

}  // namespace readerlink
