// The PC/SC transport: the card's answers (also the short ones announcing more data, which
// the transport fetches with GET RESPONSE) and the service's failures come from the input;
// several readers and opens share the one context.

#include "platform/sim/os_version.h"
#include "platform/sim/pcsc.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/unreceived.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz::FreshState fresh;
  platform::sim::SimPcsc pcsc;
  platform::sim::SimOsVersion os;
  support::Unreceived marks;
  support::UnreceivedPcsc service(pcsc, marks);
  auto& f = devicelink::GetState().platform;
  f.pcsc = &service;
  f.osVersion = &os;

  const int readers = in.ConsumeIntegralInRange(1, 3);
  for (int r = 0; r < readers; ++r) {
    platform::sim::SimPcscReader reader;
    reader.name = "Sim Reader 0" + std::to_string(r);
    reader.cardPresent = in.ConsumeIntegralInRange(0, 15) != 0;
    reader.protocol = in.ConsumeBool() ? platform::kPcscProtocolT0 : platform::kPcscProtocolT1;
    if (in.ConsumeIntegralInRange(0, 15) == 0) reader.transmitFailures.push_back(platform::kPcscCommDataLost);
    const int answers = in.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < answers; ++i) {
      // Mostly short answers, some up to the largest a card gives and beyond.
      const std::size_t length = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::size_t>(0, 8)
                                                  : in.ConsumeIntegralInRange<std::size_t>(0, 3100);
      reader.answers.push_back(in.ConsumeBytes<std::uint8_t>(length));
    }
    pcsc.AddReader(std::move(reader));
  }

  static constexpr const char* kNames[] = {"ccid1", "ccid2", "ccid3", "ccid0", "ccid10"};
  DeviceHandle* first = DeviceOpen(kNames[in.ConsumeIntegralInRange(0, 4)], 0, 0);
  // A second open lists the readers again and shares the context with the first.
  DeviceHandle* second = in.ConsumeBool() ? DeviceOpen(kNames[in.ConsumeIntegralInRange(0, 4)], 0, 0)
                                          : kInvalidDeviceHandle;
  if (IsValidHandle(first)) fuzz::ExchangeAndClose(in, first);
  if (IsValidHandle(second)) fuzz::ExchangeAndClose(in, second);
  return 0;
}
