#pragma once
// What a recording needs to be replayed by reader-emulator: the exchanges the open itself made
// (the identification request of serial readers and of plain network readers), taken off the
// frames DeviceLink traces while it opens, and the emulator command that replays the rules.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "devicelink/trace.h"
#include "tools/readerlink/apdu.h"

namespace readerlink {

// While it lives, collects every frame DeviceLink traces (passing each on to the hook that
// was set before, such as --trace's).
class OpenCapture {
 public:
  OpenCapture();
  ~OpenCapture();
  OpenCapture(const OpenCapture&) = delete;
  OpenCapture& operator=(const OpenCapture&) = delete;

  // The commands and answers (data and status word) of the frames collected: serial short
  // frames and plain network frames, each command with the whole answer that followed it.
  std::vector<std::pair<Bytes, Bytes>> Exchanges() const;

 private:
  struct Frame {
    devicelink::TraceDirection direction;
    std::string transport;
    Bytes bytes;
  };
  static void Collect(void* context, const devicelink::TraceEvent& event);

  devicelink::TraceHook previous_;
  std::vector<Frame> frames_;
};

// The comment lines of a recording's header that say how to replay it: the reader-emulator
// command with the front for the reader's transport kind, and the name to open it by.
// `atr` is the card's ATR for PC/SC readers ("" when unknown).
std::vector<std::string> ReplayLines(std::uint8_t kind, const std::string& name,
                                     std::uint32_t param, const std::string& recordFile,
                                     const Bytes& atr);

}  // namespace readerlink
