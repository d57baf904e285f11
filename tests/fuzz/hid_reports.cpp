// The HID transport: a reader of each kind (feature reports, input reports at the fixed or
// the record's address) whose report lengths and reports come from the input.

#include "platform/sim/byte_stream.h"
#include "platform/sim/hid.h"
#include "platform/sim/os_version.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz::FreshState fresh;
  platform::sim::SimHidDevices hid;
  platform::sim::SimByteStream stream;
  platform::sim::SimOsVersion os;
  auto& state = devicelink::GetState();
  state.platform.hid = &hid;
  state.platform.clock = &hid.clock;
  state.platform.byteStream = &stream;
  state.platform.osVersion = &os;
  // Shorter limits than a real reader gets: a reader that sends busy reports for ever is
  // cut off after a few thousand of them, not a few hundred thousand.
  auto& limits = state.hid.limits;
  limits.fixedAddressReadMs = 3000;
  limits.recordAddressReadMs = 3000;
  limits.featureAnswerMs = 3000;
  limits.featureRetryPauseMs = 500;

  static constexpr std::uint16_t kProducts[] = {0x0101, 0x0701, 0x0A01};  // kinds 5, 6, 11
  platform::sim::SimHidDevice device;
  device.productId = kProducts[in.ConsumeIntegralInRange(0, 2)];
  device.inputReportLength = in.ConsumeIntegralInRange<std::uint16_t>(0, 300);
  device.featureReportLength = in.ConsumeIntegralInRange<std::uint16_t>(0, 300);
  device.capsUnavailable = in.ConsumeIntegralInRange(0, 15) == 0;
  device.refuseWrites = in.ConsumeIntegralInRange(0, 2);
  device.stallWrites = in.ConsumeIntegralInRange(0, 1);
  device.refuseReads = in.ConsumeIntegralInRange(0, 2);
  device.refuseSetFeature = in.ConsumeIntegralInRange(0, 1);
  device.refuseGetFeature = in.ConsumeIntegralInRange(0, 15);
  // Every report takes some time, as it does on a wire.
  device.inputReportMs = in.ConsumeIntegralInRange<std::uint32_t>(1, 50);
  device.featureRequestMs = in.ConsumeIntegralInRange<std::uint32_t>(1, 50);
  if (in.ConsumeBool()) device.idleReport = in.ConsumeBytes<std::uint8_t>(8);
  const int reports = in.ConsumeIntegralInRange(0, 40);
  for (int i = 0; i < reports; ++i) {
    device.reports.push_back(in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 310)));
  }
  hid.Add(std::move(device));

  DeviceHandle* handle = DeviceOpen("hid1", 0, 0);
  if (IsValidHandle(handle)) fuzz::ExchangeAndClose(in, handle);
  return 0;
}
