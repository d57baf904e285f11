#pragma once
// Time for the transports' limits: a monotonic millisecond clock and a pause.
//
// Every time limit of a transport (per-byte read time-outs, busy loops, pauses between
// polls) is measured on this clock, so that tests run long limits on a virtual clock
// (platform/sim/clock.h) instead of waiting. Blocking waits on a real channel (`poll` on a
// port or socket) take their limit in milliseconds from the caller; only the loops around
// them ask the clock.

#include <cstdint>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary fixed point; never goes backwards.
  virtual std::uint64_t NowMs() = 0;
  // Pauses the calling thread for `ms` milliseconds.
  virtual void SleepMs(std::uint32_t ms) = 0;
};

// The running system's monotonic clock (CLOCK_MONOTONIC) and nanosleep.
Clock& RealClock();

}  // namespace platform
