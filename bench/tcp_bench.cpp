// The TCP transport against reader-emulator's network front (in-process, enveloped frames):
// DeviceExchange of READ BINARY, beside the same request sent and its answer received by hand
// on the same loopback connection. The two should differ by no more than a few per cent:
//
//   build/bin/tcp_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// The ratio of the medians of the first two (DeviceExchange / by hand) is printed at the end;
// BM_Interleaved runs both in turn and gives the ratio of their medians as a counter, which
// holds steadier on a busy machine.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/state.h"
#include "devicelink/trace.h"
#include "tools/reader_emulator/reader_emulator.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kReadBinary = {0x00, 0xB0, 0x00, 0x00, 0x10};
constexpr std::size_t kAnswerSize = 3 + 0x10 + 2;

void RecordRequest(void* context, const devicelink::TraceEvent& e) {
  if (e.direction == devicelink::TraceDirection::kToReader) {
    static_cast<Bytes*>(context)->assign(e.bytes.begin(), e.bytes.end());
  }
}

// One emulator and one connection for both benchmarks.
struct Connection {
  Connection() : front(engine, emu::TcpForm::kEnvelope) {
    if (!front.Start(&error)) return;
    handle = DeviceOpen("ip127.0.0.1", front.Port(), 0);
    if (!IsValidHandle(handle)) {
      error = "DeviceOpen failed";
      return;
    }
    // The request exactly as the transport puts it on the wire.
    devicelink::SetTraceHook(&RecordRequest, &request);
    std::uint8_t len = 0;
    std::uint8_t resp[1024];
    if (DeviceExchange(handle, 5, kReadBinary.data(), &len, resp, sizeof resp) != 0x9000) {
      error = "READ BINARY failed";
    }
    devicelink::SetTraceHook(nullptr, nullptr);
  }
  ~Connection() {
    if (IsValidHandle(handle)) DeviceClose(handle);
  }

  emu::Engine engine;
  emu::TcpFront front;
  DeviceHandle* handle = nullptr;
  Bytes request;
  std::string error;
};

Connection& Shared() {
  static Connection connection;
  return connection;
}

bool ExchangeThroughDeviceLink(Connection& c) {
  std::uint8_t resp[1024];
  std::uint8_t len = 0;
  return DeviceExchange(c.handle, 5, kReadBinary.data(), &len, resp, sizeof resp) == 0x9000 &&
         len == 0x10;
}

// The least a caller of the same non-blocking socket must do: one send, then wait and
// receive until the announced answer is in.
bool ExchangeByHand(Connection& c) {
  const int fd = static_cast<int>(c.handle->socket);
  if (::send(fd, c.request.data(), c.request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(c.request.size())) {
    return false;
  }
  std::uint8_t answer[512];
  std::size_t got = 0;
  while (got < kAnswerSize) {
    pollfd p{fd, POLLIN, 0};
    ssize_t n = 0;
    if (::poll(&p, 1, 2000) <= 0 || (n = ::recv(fd, answer + got, sizeof answer - got, 0)) <= 0) {
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return got == kAnswerSize;
}

void BM_DeviceExchange(benchmark::State& state) {
  Connection& c = Shared();
  if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
  for (auto _ : state) {
    if (!ExchangeThroughDeviceLink(c)) {
      state.SkipWithError("READ BINARY failed");
      break;
    }
  }
}

void BM_ByHand(benchmark::State& state) {
  Connection& c = Shared();
  if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
  for (auto _ : state) {
    if (!ExchangeByHand(c)) {
      state.SkipWithError("answer incomplete");
      break;
    }
  }
}

// Both ways in turn, each timed on its own, so that the load of a busy machine falls on both
// alike; the counters give the median of each and their ratio.
void BM_Interleaved(benchmark::State& state) {
  Connection& c = Shared();
  if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
  using Steady = std::chrono::steady_clock;
  std::vector<double> exchange, byHand;
  for (auto _ : state) {
    const auto t0 = Steady::now();
    const bool a = ExchangeThroughDeviceLink(c);
    const auto t1 = Steady::now();
    const bool b = ExchangeByHand(c);
    const auto t2 = Steady::now();
    if (!a || !b) {
      state.SkipWithError("exchange failed");
      break;
    }
    exchange.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    byHand.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count());
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
  }
  if (exchange.empty()) return;
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double e = median(exchange);
  const double h = median(byHand);
  state.counters["exchange_ns"] = e;
  state.counters["by_hand_ns"] = h;
  state.counters["ratio"] = e / h;
}

BENCHMARK(BM_DeviceExchange)->UseRealTime();
BENCHMARK(BM_ByHand)->UseRealTime();
BENCHMARK(BM_Interleaved)->UseManualTime()->MinTime(3);

// Collects the median times to print their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const std::string base = name.substr(0, name.find('/'));
      times_[base] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto exchange = times_.find("BM_DeviceExchange");
    const auto hand = times_.find("BM_ByHand");
    if (exchange != times_.end() && hand != times_.end() && hand->second > 0) {
      std::printf("DeviceExchange / by hand: %.3f\n", exchange->second / hand->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
