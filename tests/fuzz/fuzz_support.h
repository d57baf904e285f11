#pragma once
// Shared by the fuzz targets (unreceived.h adds facilities that guard bytes never received):
// property checks that stop the run, response buffers that end exactly where their heap
// block ends (so the address sanitizer sees every byte written past
// the caller's capacity), a fresh DeviceLink state per input, and one checked exchange.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/state.h"
#include "devicelink/status.h"

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

// A broken property is a finding like a crash: say which and stop.
[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "\nproperty broken: %s at %s:%d\n", what, file, line);
  std::abort();
}
#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz::Fail(#condition, __FILE__, __LINE__))

// `capacity` bytes that end where their heap block ends.
class ExactBuffer {
 public:
  explicit ExactBuffer(std::size_t capacity)
      : capacity_(capacity), bytes_(new std::uint8_t[capacity]) {}
  std::uint8_t* data() { return bytes_.get(); }
  std::size_t size() const { return capacity_; }

 private:
  std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

// Every input starts from the defaults (empty tables, sequence counters at 0, no PC/SC
// context) and leaves them behind; the PC/SC diagnostics go nowhere. Declare it before the
// simulated facilities, so that it outlives them.
class FreshState {
 public:
  FreshState() { Reset(); }
  ~FreshState() { Reset(); }
  FreshState(const FreshState&) = delete;
  FreshState& operator=(const FreshState&) = delete;

 private:
  static void Reset() {
    devicelink::ResetState();
    devicelink::GetState().pcsc.diagnostics = [](std::string_view) {};
  }
};

// A command of up to `maxLength` bytes from the input.
inline Bytes ConsumeCommand(FuzzedDataProvider& in, std::size_t maxLength = 300) {
  return in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, maxLength));
}

// The exchange routine DeviceExchange dispatches `kind` to, or null.
devicelink::ExchangeFn RoutineOf(std::uint8_t kind);

// One exchange with a response buffer of a fuzzed capacity (0 … 1100 bytes), through
// DeviceExchange, DeviceExchangeFull or the kind's routine itself; the last two give the full
// response count, which is checked against the capacity. Returns the result; `*released` is set when the exchange closed the record
// (kind 9 answering 0x5151).
std::uint32_t CheckedExchange(FuzzedDataProvider& in, DeviceHandle* handle, bool* released);

// Runs up to `maxExchanges` checked exchanges (each maybe after a target selection) and
// closes the record unless an exchange released it.
void ExchangeAndClose(FuzzedDataProvider& in, DeviceHandle* handle, int maxExchanges = 3);

}  // namespace fuzz
