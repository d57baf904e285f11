#pragma once
// A virtual clock for tests: time stands still until something pauses on it or a test moves
// it, so a loop bounded by a 190 s limit ends at once and its pauses can be counted.

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace platform::sim {

class VirtualClock final : public Clock {
 public:
  std::uint64_t NowMs() override { return now; }
  void SleepMs(std::uint32_t ms) override {
    pauses.push_back(ms);
    now += ms;
  }
  void Advance(std::uint64_t ms) { now += ms; }

  std::uint64_t now = 0;
  std::vector<std::uint32_t> pauses;  // every pause, in order
};

}  // namespace platform::sim
