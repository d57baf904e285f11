#pragma once
// The loop every transport benchmark shares: DeviceLink and its raw peer run in turn on every
// iteration and only one of them is timed (manual time), so that the load of a busy machine
// falls on both alike. The counter median_ns gives the median of the timed one, which a
// loaded machine's outliers do not move.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/trace.h"

namespace bench {

using Bytes = std::vector<std::uint8_t>;

// Sends `command` once through DeviceLink and keeps the request exactly as the transport put it
// on the wire, for the raw side to send the same bytes. False when the exchange does not
// answer 90 00.
inline bool RecordRequest(DeviceHandle* handle, const Bytes& command, Bytes* request) {
  const auto keep = [](void* context, const devicelink::TraceEvent& e) {
    if (e.direction == devicelink::TraceDirection::kToReader) {
      static_cast<Bytes*>(context)->assign(e.bytes.begin(), e.bytes.end());
    }
  };
  devicelink::SetTraceHook(keep, request);
  std::uint8_t len = 0;
  std::uint8_t resp[1024];
  const bool ok = DeviceExchange(handle, static_cast<std::uint32_t>(command.size()),
                                 command.data(), &len, resp, sizeof resp) == 0x9000;
  devicelink::SetTraceHook(nullptr, nullptr);
  return ok;
}

enum class Timed { kDeviceLink, kRaw };

template <typename DeviceLinkFn, typename RawFn>
void InTurn(benchmark::State& state, Timed timed, DeviceLinkFn deviceLink, RawFn raw) {
  using Steady = std::chrono::steady_clock;
  std::vector<double> times;
  for (auto _ : state) {
    const auto t0 = Steady::now();
    const bool a = deviceLink();
    const auto t1 = Steady::now();
    const bool b = raw();
    const auto t2 = Steady::now();
    if (!a || !b) {
      state.SkipWithError("exchange failed");
      break;
    }
    const auto took = timed == Timed::kDeviceLink ? t1 - t0 : t2 - t1;
    times.push_back(std::chrono::duration<double>(took).count());
    state.SetIterationTime(times.back());
  }
  if (times.empty()) return;
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2),
                   times.end());
  state.counters["median_ns"] = times[times.size() / 2] * 1e9;
}

}  // namespace bench
