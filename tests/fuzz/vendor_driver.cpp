// The vendor-driver transport, every kind (reader frames by file, command blocks, frames in a
// control request, the restart kind) on every platform class: the driver's class answers and
// every answer of the reader come from the input. On class 255 the file path runs through
// the envelope, so its answers are parsed as well.

#include "platform/sim/clock.h"
#include "platform/sim/device_control.h"
#include "platform/sim/os_version.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/unreceived.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz::FreshState fresh;
  platform::sim::VirtualClock clock;
  platform::sim::SimVendorDriver driver;
  platform::sim::SimDeviceInstaller installer;
  platform::sim::SimOsVersion os;
  support::Unreceived marks;
  support::UnreceivedStream io(driver, marks);
  support::UnreceivedControl control(driver, marks);
  static constexpr std::uint8_t kClasses[] = {0, 1, 2, 255};
  os.SetClass(kClasses[in.ConsumeIntegralInRange(0, 3)]);
  auto& state = devicelink::GetState();
  state.platform.clock = &clock;
  state.platform.deviceControl = &control;
  state.platform.byteStream = &io;
  state.platform.deviceInstaller = &installer;
  state.platform.osVersion = &os;
  // Fewer retries than a real reader gets, so that a reader refusing everything is given up
  // after a few dozen requests.
  state.vendorDriver.limits.frameAttempts = 5;
  state.vendorDriver.limits.legacyBlockReads = 20;
  installer.devices.push_back({"USB\\VID_163C&PID_0A01\\1", {"USB\\VID_163C&PID_0A01&REV_0100"}});

  platform::sim::SimVendorDriver::Device device;
  // The first byte of a class answer picks the kind: 1 blocks, 8 control, 9 restart, else file.
  static constexpr std::uint8_t kClassCodes[] = {1, 8, 9, 0};
  const std::uint8_t classCode = kClassCodes[in.ConsumeIntegralInRange(0, 3)];
  device.classAnswer = in.ConsumeBool() ? fuzz::Bytes{classCode} : fuzz::ConsumeCommand(in, 8);
  device.secondClassAnswer = fuzz::ConsumeCommand(in, 4);
  device.failClassQuery = in.ConsumeIntegralInRange(0, 7) == 0;
  device.failResetRequest = in.ConsumeBool();
  device.failWrites = in.ConsumeIntegralInRange(0, 1);
  const int replies = in.ConsumeIntegralInRange(0, 12);
  for (int i = 0; i < replies; ++i) {
    platform::sim::SimVendorDriver::Reply reply;
    reply.fail = in.ConsumeIntegralInRange(0, 15) == 0;
    reply.bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 700));
    device.replies.push_back(std::move(reply));
  }
  // Where "usb1" leads: the first device object tried on class 2, the first on the others,
  // and the driver's interface on the legacy platform.
  driver.devices["\\\\.\\wdk0601t1"] = device;
  driver.devices["\\\\.\\doraz1"] = std::move(device);
  driver.interfaces = {"\\\\.\\doraz1"};

  DeviceHandle* handle = DeviceOpen("usb1", in.ConsumeIntegralInRange(0, 2), 0);
  if (IsValidHandle(handle)) fuzz::ExchangeAndClose(in, handle);
  return 0;
}
