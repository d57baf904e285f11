// Round trips through each front over its real channel: one command, one answer.
// The vpcd cases run the card in a private pcscd (root) and compare reading with and without
// TCP_QUICKACK.

#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <memory>
#include <string>

#include "support/private_pcscd.h"
#include "tools/reader_emulator/reader_emulator.h"
#include "../wire.h"

namespace {

using emu::Bytes;

// Marks the run as erroneous when the answer's length differs from the expected size; the bytes
// themselves are not compared.
void Check(benchmark::State& state, const Bytes& answer, std::size_t size) {
  if (answer.size() != size) state.SkipWithError("short answer");
}

// A plain TCP round trip carrying the ISO 7816 READ BINARY command for 16 bytes; 21 bytes are read
// back per iteration.
void BM_TcpRoundTrip(benchmark::State& state) {
  emu::Engine engine;
  emu::TcpFront front(engine, emu::TcpForm::kPlain);
  std::string error;
  // Returning here skips the timed loop entirely, so the run is reported as an error with no
  // iterations.
  if (!front.Start(&error)) return state.SkipWithError(error.c_str());
  const int fd = emutest::ConnectLoopback(front.Port());
  const Bytes request = emu::PlainRequest(0x12, {0x00, 0xB0, 0x00, 0x00, 0x10});
  for (auto _ : state) {
    emutest::WriteBytes(fd, request);
    Check(state, emutest::ReadUpTo(fd, 21, 2000), 21);
  }
  ::close(fd);
}
// Real time is measured because each iteration mostly waits on I/O rather than using this thread's
// CPU.
BENCHMARK(BM_TcpRoundTrip)->UseRealTime();

void BM_SerialRoundTrip(benchmark::State& state) {
  emu::Engine engine;
  emu::SerialFront front(engine, emu::SerialForm::kPlain);
  std::string error;
  if (!front.Start(&error)) return state.SkipWithError(error.c_str());
  // The benchmark talks to the front through its pseudo-terminal slave, sending the frame below
  // and expecting 22 bytes back.
  const int fd = ::open(front.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  const Bytes request = emutest::Hex("12 00 05 00 B0 00 00 10 B7");
  for (auto _ : state) {
    emutest::WriteBytes(fd, request);
    Check(state, emutest::ReadUpTo(fd, 22, 2000), 22);
  }
  ::close(fd);
}
BENCHMARK(BM_SerialRoundTrip)->UseRealTime();

// Arg: 1 with TCP_QUICKACK before each read, 0 without.
void BM_VpcdRoundTripThroughPcscd(benchmark::State& state) {
  testsupport::PrivatePcscd pcscd;
  if (!pcscd.Start()) return state.SkipWithError(pcscd.Error().c_str());
  emu::Engine engine;
  emu::VpcdFront front(engine, "127.0.0.1", pcscd.VpcdPort());
  front.SetQuickAck(state.range(0) == 1);
  std::string error;
  if (!front.Start(&error)) return state.SkipWithError(error.c_str());
  // The card must be in the reader before SCardConnect, or the connect fails.
  if (!pcscd.WaitForCard()) return state.SkipWithError(pcscd.Error().c_str());
  SCARDCONTEXT context = 0;
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
  if (SCardConnect(context, testsupport::PrivatePcscd::kFirstReader, SCARD_SHARE_SHARED,
                   SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol) != SCARD_S_SUCCESS) {
    SCardReleaseContext(context);
    return state.SkipWithError("SCardConnect failed");
  }
  // The request header must match the protocol negotiated by SCardConnect.
  const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
  const std::uint8_t command[] = {0x00, 0xB0, 0x00, 0x00, 0x10};
  for (auto _ : state) {
    std::uint8_t answer[64];
    DWORD length = sizeof answer;
    // 18 bytes is the 16 data bytes asked for plus the two status bytes; on any other answer the
    // loop stops.
    if (SCardTransmit(card, pci, command, sizeof command, nullptr, answer, &length) !=
            SCARD_S_SUCCESS ||
        length != 18) {
      state.SkipWithError("SCardTransmit failed");
      break;
    }
  }
  // The card handle is released before the context it was opened in.
  SCardDisconnect(card, SCARD_LEAVE_CARD);
  SCardReleaseContext(context);
}
// Runs with quick acknowledgement on (1), then off (0), reported in milliseconds since each round
// trip goes through pcscd.
BENCHMARK(BM_VpcdRoundTripThroughPcscd)
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which parses benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
