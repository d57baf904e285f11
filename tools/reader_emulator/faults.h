#pragma once
// Faults the emulated reader can put into an exchange, chosen on the command line (counted
// over every command the emulator answers) or on a rule (counted over that rule's matches).
//
// Spelling: NAME[:ARG[:ARG]][@N]. Without @N the fault applies to every exchange; with @N
// only to the N-th (1-based). busy is the exception: it is a run of answers (see below).
//
//   silence        no answer at all (a serial reader still answers a repeat request)
//   badcheck       the answer frame's check byte is wrong (frames without a check byte: no effect)
//   resend         a serial reader asks for the command again (control byte 0x81) instead of
//                  answering; fronts without such a request ignore it
//   busy[:n]       6F F0 for n exchanges (default 1) before the real answer; without @N every
//                  run of n busy answers is followed by one real answer, with @N the run starts
//                  at exchange N
//   split[:n[:ms]] the answer frame is written in n pieces (default 2) with ms milliseconds
//                  (default 20) between them
//   short[:n]      only the first n bytes of the answer frame are written (default: half)
//   overlong[:n]   the answer's length field counts n bytes (default 10) more than follow
//   close          half the answer frame is written, then the connection is closed (TCP, vpcd;
//                  on the serial line the rest is simply never written)
//   slow[:ms]      the answer is written after ms milliseconds (default 1000)
//   repeat[:ms]    the whole answer frame is written once more, ms milliseconds (default 50)
//                  after the first: stray bytes after a complete answer

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

enum class FaultKind {
  kSilence,
  kBadCheck,
  kResend,
  kBusy,
  kSplit,
  kShort,
  kOverlong,
  kClose,
  kSlow,
  kRepeat
};

struct Fault {
  FaultKind kind = FaultKind::kSilence;
  int count = 0;   // busy: answers; split: pieces; short: bytes written (-1 half); overlong: extra
  int millis = 0;  // split: pause between pieces; slow: delay
  int only = 0;    // 0 every exchange, N only the N-th
  bool operator==(const Fault&) const = default;
};

// Parses one fault in the spelling above. False with a reason in *error.
bool ParseFault(std::string_view text, Fault* out, std::string* error);

// The spelling of a fault as ParseFault reads it (arguments always written out).
std::string FaultText(const Fault& fault);

// Whether the fault is active on the exchange with this 1-based number.
bool FaultApplies(const Fault& fault, std::uint64_t exchange);

// What the active faults do to one answer frame on its way out.
struct Delivery {
  bool badCheck = false;
  int extraLength = 0;
  int shortBytes = -2;  // -2 whole frame, -1 half, else this many bytes
  int pieces = 1;
  int pauseMillis = 0;
  bool closeAfter = false;  // write half, then close the connection
  int delayMillis = 0;
  int repeatAfterMillis = -1;  // the frame again after this many milliseconds (-1: not)
  // Applies one active fault (silence, resend and busy are decided elsewhere).
  void Add(const Fault& fault);
};

}  // namespace emu
