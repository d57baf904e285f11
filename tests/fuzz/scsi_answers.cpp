// The USB mass-storage transport: a reader behind a disk, a CD-ROM drive or (on the legacy
// platform) the readers' own interface, whose every SCSI request fails, returns sense data or
// delivers bytes as the input says; the reader's answer frames come from the input too.

#include "platform/registry.h"
#include "platform/sim/byte_stream.h"
#include "platform/sim/clock.h"
#include "platform/sim/named_pipe.h"
#include "platform/sim/os_version.h"
#include "platform/sim/registry.h"
#include "platform/sim/scsi.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz::FreshState fresh;
  platform::sim::VirtualClock clock;
  platform::sim::SimOsVersion os;
  platform::sim::SimByteStream stream;
  platform::sim::SimNamedPipe pipes(&clock);
  platform::sim::SimScsiDevices scsi;
  platform::sim::SimRegistry others;
  const std::unique_ptr<platform::Registry> registry = platform::MakeStorageRegistry(scsi, &others);
  const std::uint8_t platformClass = in.ConsumeIntegralInRange<std::uint8_t>(0, 2);
  os.SetClass(platformClass);
  auto& f = devicelink::GetState().platform;
  f.clock = &clock;
  f.osVersion = &os;
  f.byteStream = &stream;
  f.namedPipe = &pipes;  // a refused request on class 2 goes to the pipe service, which is not there
  f.scsi = &scsi;
  f.registry = registry.get();
  // The legacy platform opens only when the start flag allows it.
  others.AddKey("Software\\RavadOdoz\\DeviceStart");
  others.SetNumber("Software\\RavadOdoz\\DeviceStart", "ApplyRegistryValues", 1);

  platform::sim::SimScsiDevice device;
  const bool cdrom = in.ConsumeBool();
  device.storageClass = cdrom ? platform::StorageClass::kCdrom : platform::StorageClass::kDisk;
  device.instance = std::string("USBSTOR\\") + (cdrom ? "CDROM" : "DISK") +
                    "&VEN_VODUD&PROD_CARD_READER&REV_1.00\\F1&0&";
  device.vendorInterface = platformClass == 0;
  // Outcomes of the requests in turn; after them the reader answers with its frames.
  const int outcomes = in.ConsumeIntegralInRange(0, 12);
  for (int i = 0; i < outcomes; ++i) {
    platform::sim::SimScsiOutcome outcome;
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0: outcome.fail = in.ConsumeIntegralInRange(0, 3) == 0; break;
      case 1: outcome.sense = fuzz::ConsumeCommand(in, 24); break;
      default:
        outcome.data = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 2100));
        break;
    }
    device.script.push_back(std::move(outcome));
  }
  const fuzz::Bytes answer = fuzz::ConsumeCommand(in, 600);
  device.reader = [answer](const fuzz::Bytes&) { return answer; };
  scsi.Add(std::move(device));

  const char* name = platformClass == 0 ? "flashdisk0" : cdrom && in.ConsumeBool() ? "cdrom1" : "flashdisk1";
  DeviceHandle* handle = DeviceOpen(name, 0, 0);
  if (IsValidHandle(handle)) fuzz::ExchangeAndClose(in, handle);
  return 0;
}
