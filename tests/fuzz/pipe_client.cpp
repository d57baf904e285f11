// The device pipe service, library side: the opening handshake with the relaying service
// (greeting, device answer, open answer) and forwarded device control requests, with every
// byte the service sends, and how each pipe connects, taken from the input.

#include <cstdio>
#include <string>

#include "devicelink/pipe_service.h"
#include "platform/sim/byte_stream.h"
#include "platform/sim/clock.h"
#include "platform/sim/named_pipe.h"
#include "platform/sim/os_version.h"
#include "platform/sim/service_query.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/unreceived.h"

namespace {

// The deliveries for one pipe, in queue order, with the data a reader can collect before the first
// outcome that is not data.
struct Script {
  std::vector<platform::sim::SimNamedPipe::Delivery> deliveries;
  fuzz::Bytes stream;  // the bytes of the deliveries up to the first one that is no data
};

// Values 0, 1 and 2 out of 0 to 15 pick ended, timed out and failed, and the rest carry 0 to 300
// bytes. After the first non-data outcome, later bytes are still queued but are no longer added to
// stream: ok [A B], failed, ok [C] gives stream A B.
Script ConsumeScript(FuzzedDataProvider& in, int maxDeliveries) {
  Script script;
  bool data = true;
  const int count = in.ConsumeIntegralInRange(0, maxDeliveries);
  for (int i = 0; i < count; ++i) {
    platform::sim::SimNamedPipe::Delivery d;
    const int what = in.ConsumeIntegralInRange(0, 15);
    d.outcome = what == 0 ? platform::PipeIo::kEnded
                : what == 1 ? platform::PipeIo::kTimedOut
                : what == 2 ? platform::PipeIo::kFailed
                            : platform::PipeIo::kOk;
    if (d.outcome == platform::PipeIo::kOk) {
      d.bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 300));
      if (data) script.stream.insert(script.stream.end(), d.bytes.begin(), d.bytes.end());
    } else {
      data = false;
    }
    script.deliveries.push_back(std::move(d));
  }
  return script;
}

// Queues each delivery on the named pipe in script order, data as reads and the rest as outcomes.
void Queue(platform::sim::SimNamedPipe& pipes, const std::string& name, const Script& script) {
  for (const auto& d : script.deliveries) {
    if (d.outcome == platform::PipeIo::kOk) {
      pipes.QueueRead(name, d.bytes);
    } else {
      pipes.QueueOutcome(name, d.outcome);
    }
  }
}

// A device name with the type and number bytes that go into its device pipe name.
struct Name {
  const char* text;
  std::uint8_t type;
  std::uint8_t number;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fuzz::FreshState fresh;
  platform::sim::VirtualClock clock;
  platform::sim::SimNamedPipe pipes(&clock);
  platform::sim::SimServiceQuery service;
  platform::sim::SimByteStream stream;
  platform::sim::SimOsVersion os;  // class 2: requests are forwarded over the pipe
  support::Unreceived marks;
  support::UnreceivedPipes pipeIo(pipes, marks);
  auto& f = devicelink::GetState().platform;
  f.clock = &clock;
  f.namedPipe = &pipeIo;
  f.serviceQuery = &service;
  f.byteStream = &stream;
  f.osVersion = &os;

  static constexpr Name kNames[] = {{"flashdisk1", 3, 1}, {"cdrom2", 4, 2}, {"usb1", 2, 1},
                                    {"com3", 1, 3},       {"vizorovo1", 5, 1}, {"zedodev4", 6, 4},
                                    {"hid1", 7, 1}};
  static constexpr std::uint32_t kParams[] = {38400, 57600, 115200, 2, 9600};
  // Picks one of the seven names.
  const Name& name = kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
  // Picks one of the five parameters.
  const std::uint32_t param = kParams[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kParams) - 1)];
  // The option byte is 'O' or 'E'.
  const auto option = static_cast<std::uint8_t>(in.ConsumeBool() ? 'O' : 'E');
  pipes.busyTurns = in.ConsumeIntegralInRange(0, 2);
  // Zero to two failed or timed-out connects are queued on the control pipe before it connects.
  for (int i = in.ConsumeIntegralInRange(0, 2); i > 0; --i) {
    pipes.QueueConnect("DeDaduroZodi", in.ConsumeBool() ? platform::PipeIo::kFailed
                                                        : platform::PipeIo::kTimedOut);
  }

  // The control pipe carries the greeting and the device answer; the device pipe, named
  // after the greeting byte, carries the open answer and the answers to forwarded requests.
  const Script control = ConsumeScript(in, 6);
  // The device script is drawn after the control script, so the control script's length changes
  // what the device script gets.
  const Script device = ConsumeScript(in, 10);
  Queue(pipes, "DeDaduroZodi", control);
  // The greeting is byte 5 of the control data; with six bytes or fewer, 0 is used and the device
  // script is still queued under that name.
  const std::uint8_t greeting = control.stream.size() > 5 ? control.stream[5] : 0;
  char deviceName[8];
  // "T" and three two-digit uppercase hex bytes: greeting 0x1A with cdrom2 gives "T1A0402", seven
  // characters plus the terminator, which fills the buffer.
  std::snprintf(deviceName, sizeof deviceName, "T%02X%02X%02X", greeting, name.type, name.number);
  Queue(pipes, deviceName, device);

  // The input decides whether the handshake succeeds; if it fails, no request is sent.
  DeviceHandle* handle = devicelink::PipeServiceOpen(name.text, param, option);
  if (!IsValidHandle(handle)) return 0;
  static constexpr std::uint32_t kCodes[] = {0x220010, 0x220014, 0x4D004, 0x4D014, 0x312000};
  // One to three forwarded requests, each with a code from the list, up to 64 input bytes and an
  // output room of 0 to 600 bytes.
  for (int i = in.ConsumeIntegralInRange(1, 3); i > 0; --i) {
    const std::uint32_t code = kCodes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kCodes) - 1)];
    const fuzz::Bytes input = fuzz::ConsumeCommand(in, 64);
    const auto outputSize = in.ConsumeIntegralInRange<std::uint32_t>(0, 600);
    fuzz::ExactBuffer output(outputSize);
    // A success that never sets the returned count fails the check below, because this start value
    // exceeds every room.
    std::uint32_t returned = 0xFFFFFFFF;
    // Forwards through the handle's OS handle, so each request goes over the same pipe that the
    // open set up.
    if (devicelink::ForwardDeviceControl(handle->osHandle, code, input.data(),
                                         static_cast<std::uint32_t>(input.size()), output.data(),
                                         outputSize, &returned)) {
      FUZZ_CHECK(returned <= outputSize);
    }
  }
  // Closed only after every forwarded request.
  DeviceClose(handle);
  return 0;
}
