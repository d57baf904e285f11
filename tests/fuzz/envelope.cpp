// The class-255 envelope: PlatformRead and PlatformWrite over a relaying peer whose answers
// (in pieces of any size) come from the input.

#include "devicelink/platform_io.h"
#include "platform/sim/byte_stream.h"
#include "platform/sim/os_version.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/unreceived.h"

// Any answer pieces are queued on the peer before the first call, then the rest of the input picks
// reads and writes until it runs out.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz::FreshState fresh;
  platform::sim::SimByteStream stream;
  platform::sim::SimOsVersion os;
  support::Unreceived marks;
  support::UnreceivedStream io(stream, marks);
  os.SetClass(255);
  auto& f = devicelink::GetState().platform;
  f.byteStream = &io;
  f.osVersion = &os;

  const platform::OsHandle peer = stream.Open();
  // Zero to eight pieces of 0 to 700 bytes each; empty pieces are queued as well.
  const int pieces = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < pieces; ++i) {
    stream.QueueRead(peer, in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 700)));
  }
  // Each round uses at least the byte ConsumeBool takes, so the loop ends with the input.
  while (in.remaining_bytes() > 0) {
    if (in.ConsumeBool()) {
      const auto count = in.ConsumeIntegralInRange<std::uint32_t>(0, 600);
      fuzz::ExactBuffer buffer(count);
      // The out-of-range start value makes a successful read that never sets the count fail the
      // check, since every count here is at most 600.
      std::uint32_t got = 0xFFFFFFFF;
      // The count is checked only when PlatformRead reports success.
      if (devicelink::PlatformRead(peer, buffer.data(), count, &got)) FUZZ_CHECK(got <= count);
    } else {
      // Writes of up to 64 bytes; the written count is not checked.
      const fuzz::Bytes bytes = fuzz::ConsumeCommand(in, 64);
      std::uint32_t written = 0;
      devicelink::PlatformWrite(peer, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                &written);
    }
  }
  return 0;
}
