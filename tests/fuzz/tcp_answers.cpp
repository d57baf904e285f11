// The TCP transport, both kinds (enveloped, and plain with its identification at open): the
// peer's answers arrive in pieces, late, or end in a close or a break, all from the input.

#include "platform/sim/clock.h"
#include "platform/sim/os_version.h"
#include "platform/sim/socket.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/unreceived.h"

namespace {

platform::sim::SimAnswer ConsumeAnswer(FuzzedDataProvider& in) {
  using Segment = platform::sim::SimSegment;
  platform::sim::SimAnswer answer;
  const int pieces = in.ConsumeIntegralInRange(1, 5);
  for (int i = 0; i < pieces; ++i) {
    Segment piece;
    const int what = in.ConsumeIntegralInRange(0, 15);
    piece.kind = what == 0 ? Segment::Kind::kClose : what == 1 ? Segment::Kind::kBreak
                                                               : Segment::Kind::kData;
    piece.afterMs = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<std::uint32_t>(0, 40000);
    piece.bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 600));
    answer.push_back(std::move(piece));
  }
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz::FreshState fresh;
  platform::sim::VirtualClock clock;
  platform::sim::SimSockets sockets(clock);
  platform::sim::SimOsVersion os;
  support::Unreceived marks;
  support::UnreceivedSockets net(sockets, marks);
  auto& f = devicelink::GetState().platform;
  f.clock = &clock;
  f.sockets = &net;
  f.osVersion = &os;

  constexpr std::uint32_t kLoopback = 0x7F000001;
  const bool plain = in.ConsumeBool();
  platform::sim::SimPeer peer;
  peer.address = kLoopback;
  peer.port = plain ? 9500 : 4100;
  peer.failSends = in.ConsumeIntegralInRange(0, 15) == 0 ? 1 : 0;
  const int answers = in.ConsumeIntegralInRange(0, 5);
  for (int i = 0; i < answers; ++i) peer.answers.push_back(ConsumeAnswer(in));
  sockets.AddPeer(std::move(peer));

  // com6 packs the address into the parameter and speaks plain frames; an ip name envelopes.
  DeviceHandle* handle =
      plain ? DeviceOpen("com6", kLoopback, 0) : DeviceOpen("ip127.0.0.1", 4100, 0);
  if (IsValidHandle(handle)) fuzz::ExchangeAndClose(in, handle);
  return 0;
}
