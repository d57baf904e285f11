// The TCP transport against reader-emulator's network front (in-process, enveloped frames):
// DeviceExchange of READ BINARY, beside the same request sent and its answer received by hand
// on the same loopback connection. The two should differ by no more than a few per cent:
//
//   build/bin/tcp_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// (scripts/bench runs it among the other transports' benchmarks and prints the ratio.)
//
// TcpDrainLook measures what the transport adds to every exchange to drop stray bytes before
// its request: the non-blocking look of the socket facility on an idle connection, beside
// the cheapest look by hand (one recv with MSG_DONTWAIT). Its DeviceLink time is the cost per
// exchange.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/in_turn.h"
#include "devicelink/device_link.h"
#include "devicelink/state.h"
#include "platform/socket.h"
#include "tools/reader_emulator/reader_emulator.h"

namespace {

using bench::Bytes;

const Bytes kReadBinary = {0x00, 0xB0, 0x00, 0x00, 0x10};
constexpr std::size_t kAnswerSize = 3 + 0x10 + 2;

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
    if (!bench::RecordRequest(handle, kReadBinary, &request)) error = "READ BINARY failed";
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

using bench::Timed;

// The look the transport makes before every request, on a connection with nothing waiting.
bool LookThroughDeviceLink(Connection& c) {
  std::uint8_t sink[512];
  std::size_t n = 0;
  return devicelink::GetState().platform.sockets->Receive(c.handle->socket, sink, &n, 0) ==
         platform::SocketIo::kTimedOut;
}

bool LookByHand(Connection& c) {
  std::uint8_t sink[512];
  return ::recv(static_cast<int>(c.handle->socket), sink, sizeof sink, MSG_DONTWAIT) < 0 &&
         (errno == EAGAIN || errno == EWOULDBLOCK);
}

void BM_DrainLook(benchmark::State& state, Timed timed) {
  Connection& c = Shared();
  if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
  bench::InTurn(state, timed, [&] { return LookThroughDeviceLink(c); }, [&] { return LookByHand(c); });
}

void BM_ReadBinary(benchmark::State& state, Timed timed) {
  Connection& c = Shared();
  if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
  bench::InTurn(state, timed, [&] { return ExchangeThroughDeviceLink(c); },
                [&] { return ExchangeByHand(c); });
}

// Pairs named <Pair>/DeviceLink and <Pair>/Raw, as scripts/bench compares them.
const bool kRegistered = [] {
  benchmark::RegisterBenchmark("TcpReadBinary/DeviceLink", BM_ReadBinary, Timed::kDeviceLink)
      ->UseManualTime();
  benchmark::RegisterBenchmark("TcpReadBinary/Raw", BM_ReadBinary, Timed::kRaw)->UseManualTime();
  benchmark::RegisterBenchmark("TcpDrainLook/DeviceLink", BM_DrainLook, Timed::kDeviceLink)
      ->UseManualTime();
  benchmark::RegisterBenchmark("TcpDrainLook/Raw", BM_DrainLook, Timed::kRaw)->UseManualTime();
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
