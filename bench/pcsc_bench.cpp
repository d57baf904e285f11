// The PC/SC transport against a real pcscd whose virtual reader holds reader-emulator's card
// (tests/support/pcsc_testbed.h; root is needed unless pcscd with vpcd already runs):
// DeviceExchange of READ BINARY, beside SCardTransmit of the same command on the same card
// connection. The two should differ by no more than a few per cent:
//
//   build/bin/pcsc_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// (scripts/bench runs it among the other transports' benchmarks and prints the ratio.)

#include <benchmark/benchmark.h>
#include <winscard.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/state.h"
#include "support/pcsc_testbed.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kReadBinary = {0x00, 0xB0, 0x00, 0x00, 0x10};

// One service, one card and one open handle for both benchmarks.
struct Card {
  Card() {
    if (!bed.Start()) {
      error = bed.Error();
      return;
    }
    devicelink::GetState().pcsc.diagnostics = nullptr;
    handle = DeviceOpen(bed.CcidName().c_str(), 0, 0);
    if (!IsValidHandle(handle)) error = "DeviceOpen(" + bed.CcidName() + ") failed";
  }
  ~Card() {
    if (IsValidHandle(handle)) DeviceClose(handle);
  }

  testsupport::PcscTestbed bed;
  DeviceHandle* handle = nullptr;
  std::string error;
};

Card& Shared() {
  static Card card;
  return card;
}

bool ExchangeThroughDeviceLink(Card& c) {
  std::uint8_t resp[1024];
  std::uint8_t len = 0;
  return DeviceExchange(c.handle, 5, kReadBinary.data(), &len, resp, sizeof resp) == 0x9000 &&
         len == 0x10;
}

// The same command on the same connection, straight to the PC/SC library.
bool TransmitByHand(Card& c) {
  BYTE answer[300];
  DWORD length = sizeof answer;
  const SCARD_IO_REQUEST* pci = c.handle->activeProtocol == 1 ? SCARD_PCI_T0 : SCARD_PCI_T1;
  return SCardTransmit(static_cast<SCARDHANDLE>(c.handle->cardHandle), pci, kReadBinary.data(),
                       static_cast<DWORD>(kReadBinary.size()), nullptr, answer,
                       &length) == SCARD_S_SUCCESS &&
         length == 0x10 + 2;
}

enum class Timed { kDeviceLink, kRaw };

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Both ways in turn on every iteration, only one of them timed (manual time), so that the
// load of a busy machine falls on both alike. Counters: the median of the timed way, and the
// ratio of the two ways' medians over the same iterations (the figure least disturbed by a
// busy machine).
void BM_ReadBinary(benchmark::State& state, Timed timed) {
  Card& c = Shared();
  if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
  using Steady = std::chrono::steady_clock;
  std::vector<double> ours;
  std::vector<double> raw;
  for (auto _ : state) {
    const auto t0 = Steady::now();
    const bool a = ExchangeThroughDeviceLink(c);
    const auto t1 = Steady::now();
    const bool b = TransmitByHand(c);
    const auto t2 = Steady::now();
    if (!a || !b) {
      state.SkipWithError("exchange failed");
      break;
    }
    ours.push_back(std::chrono::duration<double>(t1 - t0).count());
    raw.push_back(std::chrono::duration<double>(t2 - t1).count());
    state.SetIterationTime(timed == Timed::kDeviceLink ? ours.back() : raw.back());
  }
  if (ours.empty()) return;
  const double oursMedian = Median(ours);
  const double rawMedian = Median(raw);
  state.counters["median_ns"] = (timed == Timed::kDeviceLink ? oursMedian : rawMedian) * 1e9;
  state.counters["devicelink_over_raw"] = oursMedian / rawMedian;
}

// Pairs named <Pair>/DeviceLink and <Pair>/Raw, as scripts/bench compares them.
const bool kRegistered = [] {
  benchmark::RegisterBenchmark("PcscReadBinary/DeviceLink", BM_ReadBinary, Timed::kDeviceLink)
      ->UseManualTime();
  benchmark::RegisterBenchmark("PcscReadBinary/Raw", BM_ReadBinary, Timed::kRaw)->UseManualTime();
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
