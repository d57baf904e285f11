// The serial transport against reader-emulator's plain serial front (in-process, on a
// pseudo-terminal reached as com3): DeviceExchange of READ BINARY beside
//   - SerialReadBinary/Raw: the same request and answer bytes on the same port, one write per
//     byte and one poll + one-byte read per byte, as the transport itself moves them; the
//     transport should cost no more than a few per cent above this;
//   - SerialReadBinaryWholeFrame/Raw: the request in one write, the answer read as it comes;
//     byte-at-a-time input and output cost a multiple of this by their nature.
//
//   build/bin/serial_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// (scripts/bench runs it among the other transports' benchmarks and prints the ratios.)

#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bench/in_turn.h"
#include "devicelink/device_link.h"
#include "devicelink/state.h"
#include "tests/support/port_alias.h"
#include "tools/reader_emulator/reader_emulator.h"

namespace {

using bench::Bytes;

const Bytes kReadBinary = {0x00, 0xB0, 0x00, 0x00, 0x10};
constexpr std::size_t kAnswerSize = 3 + 0x10 + 2 + 1;

// One emulator and one open port for every benchmark.
struct Line {
  Line() : front(engine, emu::SerialForm::kPlain) {
    if (!front.Start(&error)) return;
    alias.emplace("com3", front.SlavePath());
    handle = DeviceOpen("com3", 9600, 'N');
    if (!IsValidHandle(handle)) {
      error = "DeviceOpen failed";
      return;
    }
    // The request exactly as the transport puts it on the line.
    if (!bench::RecordRequest(handle, kReadBinary, &request)) error = "READ BINARY failed";
  }
  ~Line() {
    if (IsValidHandle(handle)) DeviceClose(handle);
  }

  emu::Engine engine;
  emu::SerialFront front;
  std::optional<testsupport::PortAlias> alias;
  DeviceHandle* handle = nullptr;
  Bytes request;
  std::string error;
};

Line& Shared() {
  static Line line;
  return line;
}

bool ExchangeThroughDeviceLink(Line& l) {
  std::uint8_t resp[1024];
  std::uint8_t len = 0;
  return DeviceExchange(l.handle, 5, kReadBinary.data(), &len, resp, sizeof resp) == 0x9000 &&
         len == 0x10;
}

bool WaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 5000) == 1;
}

// The same bytes moved the way the transport moves them: one write per byte, one poll and
// one read per byte.
bool ExchangeByteByByte(Line& l) {
  const int fd = static_cast<int>(l.handle->osHandle);
  for (std::uint8_t b : l.request) {
    if (::write(fd, &b, 1) != 1) return false;
  }
  for (std::size_t i = 0; i < kAnswerSize; ++i) {
    std::uint8_t b = 0;
    if (!WaitReadable(fd) || ::read(fd, &b, 1) != 1) return false;
  }
  return true;
}

// The request in one write, the answer read as it arrives.
bool ExchangeWholeFrame(Line& l) {
  const int fd = static_cast<int>(l.handle->osHandle);
  if (::write(fd, l.request.data(), l.request.size()) != static_cast<ssize_t>(l.request.size())) {
    return false;
  }
  std::uint8_t answer[256];
  std::size_t got = 0;
  while (got < kAnswerSize) {
    ssize_t n = 0;
    if (!WaitReadable(fd) || (n = ::read(fd, answer + got, kAnswerSize - got)) <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

using bench::Timed;
using Peer = bool (*)(Line&);

void BM_ReadBinary(benchmark::State& state, Peer peer, Timed timed) {
  Line& l = Shared();
  if (!l.error.empty()) return state.SkipWithError(l.error.c_str());
  bench::InTurn(state, timed, [&] { return ExchangeThroughDeviceLink(l); }, [&] { return peer(l); });
}

// Pairs named <Pair>/DeviceLink and <Pair>/Raw, as scripts/bench compares them.
const bool kRegistered = [] {
  benchmark::RegisterBenchmark("SerialReadBinary/DeviceLink", BM_ReadBinary, &ExchangeByteByByte,
                               Timed::kDeviceLink)
      ->UseManualTime();
  benchmark::RegisterBenchmark("SerialReadBinary/Raw", BM_ReadBinary, &ExchangeByteByByte,
                               Timed::kRaw)
      ->UseManualTime();
  benchmark::RegisterBenchmark("SerialReadBinaryWholeFrame/DeviceLink", BM_ReadBinary,
                               &ExchangeWholeFrame, Timed::kDeviceLink)
      ->UseManualTime();
  benchmark::RegisterBenchmark("SerialReadBinaryWholeFrame/Raw", BM_ReadBinary,
                               &ExchangeWholeFrame, Timed::kRaw)
      ->UseManualTime();
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
