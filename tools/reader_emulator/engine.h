#pragma once
// The reader's brain shared by every front: takes one command, decides which faults are
// active for it, asks the card, and says what the front should put on the wire.
// Thread-safe: a front's thread and a test's thread may use it at the same time.

#include <cstdint>
#include <mutex>
#include <vector>

#include "tools/reader_emulator/bytes.h"
#include "tools/reader_emulator/card.h"
#include "tools/reader_emulator/faults.h"
#include "tools/reader_emulator/trace.h"

namespace emu {

struct Reply {
  enum class Action { kAnswer, kSilence, kResend };
  Action action = Action::kAnswer;
  // Data and status word. Also filled for silence: a serial reader hands it out when the host
  // asks for a repeat.
  Bytes answer;
  Delivery delivery;
};

class Engine {
 public:
  explicit Engine(Card card = Card(), std::vector<Fault> faults = {}, Trace* trace = nullptr);

  // One command that expects an answer. A front whose wire has no resend request passes
  // canResend false; resend faults then do nothing.
  Reply Exchange(const Bytes& command, bool canResend = true);
  // A command the reader takes without answering (a serial line-rate change): only recorded.
  void Take(const Bytes& command);
  // Power-off or reset of the card.
  void ResetCard();

  // Every command received so far, in order (for tests that check what arrived).
  std::vector<Bytes> Commands() const;
  std::uint64_t Exchanges() const;

  Trace& trace() { return *trace_; }

 private:
  mutable std::mutex mutex_;
  Card card_;
  std::vector<Fault> faults_;
  Trace noTrace_;
  Trace* trace_;
  std::vector<Bytes> commands_;
  std::uint64_t exchanges_ = 0;
};

}  // namespace emu
