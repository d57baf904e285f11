/*
 * Supplies the process-wide real clock: milliseconds read from CLOCK_MONOTONIC, and pauses through
 * nanosleep that carry on after a signal interrupts them.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace platform {
namespace {

class MonotonicClock final : public Clock {
 public:
  std::uint64_t NowMs() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds are truncated to whole milliseconds, so 2.9999 s reads as 2999.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  }

  void SleepMs(std::uint32_t ms) override {
    // 1500 ms becomes 1 s and 500000000 ns, which keeps tv_nsec below one second as nanosleep
    // requires.
    timespec rest{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    // A signal cuts the pause short; sleep the remainder.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

Clock& RealClock() {
  static MonotonicClock instance;
  return instance;
}

}  // namespace platform
