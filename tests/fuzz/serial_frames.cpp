// The serial transport: the identification at open, then short, long and start/end frames,
// with every answer of the reader (in chunks that arrive late or never) from the input.

#include "platform/sim/clock.h"
#include "platform/sim/os_version.h"
#include "platform/sim/serial_port.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/unreceived.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz::FreshState fresh;
  platform::sim::VirtualClock clock;
  platform::sim::SimSerialPort port(clock);
  platform::sim::SimOsVersion os;
  support::Unreceived marks;
  support::UnreceivedStream io(port, marks);
  auto& f = devicelink::GetState().platform;
  f.clock = &clock;
  f.serialPort = &port;
  f.byteStream = &io;
  f.osVersion = &os;

  // The reader's turns: the two identifications at open, then one per exchange (and one
  // more for each repeat request), each in chunks.
  const int turns = in.ConsumeIntegralInRange(0, 8);
  for (int t = 0; t < turns; ++t) {
    std::vector<platform::sim::SimSerialPort::Chunk> chunks(in.ConsumeIntegralInRange<std::size_t>(0, 4));
    for (auto& chunk : chunks) {
      chunk.afterMs = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<std::uint64_t>(0, 12000);
      chunk.bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 600));
    }
    port.Answer(std::move(chunks));
  }
  if (in.ConsumeIntegralInRange(0, 7) == 0) port.Inject(fuzz::ConsumeCommand(in, 16));

  static constexpr std::uint32_t kRates[] = {9600, 38400, 115200};
  static constexpr char kParity[] = {'N', 'E', 'O'};
  DeviceHandle* handle = DeviceOpen("com3", kRates[in.ConsumeIntegralInRange(0, 2)],
                                    static_cast<std::uint32_t>(kParity[in.ConsumeIntegralInRange(0, 2)]));
  if (IsValidHandle(handle)) fuzz::ExchangeAndClose(in, handle);
  return 0;
}
