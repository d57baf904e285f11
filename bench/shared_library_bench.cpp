// One exchange through the shared library libdevicelink.so.1 against the same exchange
// through the static library the benchmark links, on one in-process emulator (network
// reader, enveloped frames, READ BINARY of 16 bytes). The shared library is loaded with
// dlopen into a scope of its own, so each side has its own process-wide state and its own
// connection. The two should be within the noise of each other:
//
//   build/bin/shared_library_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// (scripts/bench prints the pair as "SharedOverStaticLibrary": DeviceLink is the shared
// library, raw the static one.)

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <string>

#include "bench/in_turn.h"
#include "devicelink/device_link.h"
#include "tools/reader_emulator/reader_emulator.h"

namespace {

using bench::Bytes;

const Bytes kReadBinary = {0x00, 0xB0, 0x00, 0x00, 0x10};

// The entry points of one copy of the library.
struct Entries {
  decltype(&DeviceOpen) open = &DeviceOpen;
  decltype(&DeviceExchangeFull) exchange = &DeviceExchangeFull;
  decltype(&DeviceClose) close = &DeviceClose;
};

struct Setup {
  Setup() : front(engine, emu::TcpForm::kEnvelope) {
    if (!front.Start(&error)) return;
    library = ::dlopen(DEVICELINK_SHARED_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      error = std::string("dlopen: ") + ::dlerror();
      return;
    }
    shared.open = reinterpret_cast<decltype(&DeviceOpen)>(::dlsym(library, "DeviceOpen"));
    shared.exchange =
        reinterpret_cast<decltype(&DeviceExchangeFull)>(::dlsym(library, "DeviceExchangeFull"));
    shared.close = reinterpret_cast<decltype(&DeviceClose)>(::dlsym(library, "DeviceClose"));
    if (shared.open == nullptr || shared.exchange == nullptr || shared.close == nullptr) {
      error = "the shared library lacks an entry";
      return;
    }
    sharedHandle = shared.open("ip127.0.0.1", front.Port(), 0);
    staticHandle = linked.open("ip127.0.0.1", front.Port(), 0);
    if (!IsValidHandle(sharedHandle) || !IsValidHandle(staticHandle)) error = "DeviceOpen failed";
  }
  ~Setup() {
    if (IsValidHandle(sharedHandle)) shared.close(sharedHandle);
    if (IsValidHandle(staticHandle)) linked.close(staticHandle);
  }

  emu::Engine engine;
  emu::TcpFront front;
  void* library = nullptr;
  Entries shared;
  Entries linked;
  DeviceHandle* sharedHandle = nullptr;
  DeviceHandle* staticHandle = nullptr;
  std::string error;
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

bool Exchange(const Entries& entries, DeviceHandle* handle) {
  std::uint8_t resp[1024];
  std::uint32_t len = 0;
  return entries.exchange(handle, 5, kReadBinary.data(), &len, resp, sizeof resp) == 0x9000 &&
         len == 0x10;
}

void BM_ReadBinary(benchmark::State& state, bench::Timed timed) {
  Setup& s = TheSetup();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  bench::InTurn(state, timed, [&] { return Exchange(s.shared, s.sharedHandle); },
                [&] { return Exchange(s.linked, s.staticHandle); });
}

// Pairs named <Pair>/DeviceLink and <Pair>/Raw, as scripts/bench compares them.
const bool kRegistered = [] {
  benchmark::RegisterBenchmark("SharedOverStaticLibrary/DeviceLink", BM_ReadBinary,
                               bench::Timed::kDeviceLink)
      ->UseManualTime();
  benchmark::RegisterBenchmark("SharedOverStaticLibrary/Raw", BM_ReadBinary, bench::Timed::kRaw)
      ->UseManualTime();
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
