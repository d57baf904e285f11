#pragma once
// Simulated named pipes: tests script what the relaying service does on each pipe (connect or
// not, the bytes each read delivers) and read back, in order, every step the library took on
// every pipe. Pipes are known by their short name (the part after "\\.\pipe\"), because the
// library creates them during the call under test. Waits that run out advance the virtual
// clock by their limit, so no test waits for real time.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/named_pipe.h"
#include "platform/sim/clock.h"

namespace platform::sim {

class SimNamedPipe final : public NamedPipe {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // What a read of a pipe delivers: bytes (up to the read's count; the rest stays queued),
  // or an outcome without bytes.
  struct Delivery {
    PipeIo outcome = PipeIo::kOk;
    Bytes bytes;
  };

  explicit SimNamedPipe(VirtualClock* clock = nullptr) : clock_(clock) {}

  // Scripts for a pipe of short name `name`.
  void QueueRead(const std::string& name, Bytes bytes) {
    reads_[name].push_back({PipeIo::kOk, std::move(bytes)});
  }
  void QueueOutcome(const std::string& name, PipeIo outcome) {
    reads_[name].push_back({outcome, {}});
  }
  // The next connection waits on `name` end like this (default: kOk).
  void QueueConnect(const std::string& name, PipeIo outcome) {
    connects_[name].push_back(outcome);
  }
  // A connected pipe of that name, as if made by an earlier open.
  OsHandle OpenConnected(const std::string& name);

  Bytes Written(const std::string& name) const;
  std::size_t OpenCount() const { return names_.size(); }

  OsHandle Create(const std::string& folder, std::string_view pipeName) override;
  PipeIo Connect(OsHandle handle, std::uint32_t limitMs) override;
  PipeIo Read(OsHandle handle, void* buffer, std::uint32_t count, std::uint32_t* read,
              std::uint32_t limitMs) override;
  bool Write(OsHandle handle, const void* data, std::uint32_t count,
             std::uint32_t limitMs) override;
  bool Flush(OsHandle handle) override;
  bool Disconnect(OsHandle handle) override;
  bool Close(OsHandle handle) override;
  PipeTurn TakeTurn(const std::string& folder, std::string_view pipeName,
                    OsHandle* turn) override;
  void EndTurn(OsHandle turn) override;

  // Every step, in order: "create NAME", "connect NAME", "read NAME <count>",
  // "write NAME", "flush NAME", "disconnect NAME", "close NAME", "turn NAME", "end turn".
  // A create that fails logs "create NAME failed".
  std::vector<std::string> log;
  std::vector<OsHandle> disconnected;
  std::string folder;       // folder of the latest create
  int createFailures = 0;   // the next N creates fail
  std::vector<std::string> uncreatable;  // creates of these names fail
  int busyTurns = 0;        // the next N turns are busy
  bool failDisconnect = false;
  bool failWrites = false;

 private:
  std::string NameOf(OsHandle handle) const;
  void Pass(std::uint32_t ms) {
    if (clock_ != nullptr) clock_->Advance(ms);
  }

  VirtualClock* clock_;
  OsHandle next_ = 2000;
  std::map<OsHandle, std::string> names_;  // open handles
  std::map<std::string, std::deque<Delivery>> reads_;
  std::map<std::string, std::deque<PipeIo>> connects_;
  std::map<std::string, Bytes> written_;
};

}  // namespace platform::sim
