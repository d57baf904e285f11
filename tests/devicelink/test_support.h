#pragma once
// Shared by the DeviceLink suites: a fixture that puts the simulated OS facilities and
// recording fake transports into devicelink::State, and puts the defaults back afterwards.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/state.h"
#include "devicelink/status.h"
#include "platform/sim/byte_stream.h"
#include "platform/sim/named_pipe.h"
#include "platform/sim/clock.h"
#include "platform/sim/serial_port.h"
#include "platform/sim/os_version.h"

namespace dltest {

using Bytes = std::vector<std::uint8_t>;

// One call of a transport open routine, as the fake saw it.
struct OpenCall {
  std::string transport;  // "serial", "hid", "pcsc", "tcp", "flashdisk", "cdrom", "vendor", "pipe"
  std::string name;       // the name (or address text) exactly as received
  std::uint32_t param = 0;
  std::uint32_t option = 0;
  int extra = -1;         // tcp: kind; serial: 0 probe, 1 work
  bool operator==(const OpenCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const OpenCall& c) {
  return os << "{" << c.transport << ", \"" << c.name << "\", param " << c.param << ", option "
            << c.option << ", extra " << c.extra << "}";
}

// One call of a transport exchange routine.
struct ExchangeCall {
  std::string routine;
  DeviceHandle* handle = nullptr;
  std::uint8_t targetDuringCall = 0;
  std::uint32_t cmdLen = 0;
  Bytes cmd;           // the first min(cmdLen, 300) command bytes
  std::uint32_t countIn = 0;
  std::size_t capacity = 0;
};

// What the fake exchange routines answer: a script of replies, one per call (the last one
// repeats), or a function for anything special.
struct Reply {
  std::uint32_t result = devicelink::kStatusSuccess;
  Bytes data;                 // copied into the response (bounded by the capacity)
  std::int64_t count = -1;    // count reported; -1: data.size(); -2: count left as it came
  bool throwException = false;
};

struct Recorder {
  std::vector<OpenCall> opens;
  std::vector<ExchangeCall> exchanges;
  std::vector<std::string> closes;  // "tcp", "pcsc-disconnect", "pcsc-release"
  // Transports whose open succeeds (by OpenCall::transport name); all fail by default.
  std::vector<std::string> succeeding;
  std::vector<Reply> replies;
  std::size_t nextReply = 0;
  std::int32_t tcpCloseResult = 0;
  std::int32_t pcscReleaseResult = 0;
  bool closeThrows = false;
  int serialOpensAllowed = 1000;     // serial opens after this many fail
  std::uint8_t serialTarget = 0x12;  // target of the records the serial fake makes
  platform::sim::SimByteStream* stream = nullptr;  // gives opened records an osHandle
};

Recorder& Rec();

// Installs every fake routine into the state's transport table.
void InstallFakeTransports();

// A record of `kind` owned by the test until DeviceClose (osHandle from the sim stream).
DeviceHandle* MakeHandle(std::uint8_t kind, std::uint8_t target = 0x12);

class DeviceLinkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void SetClass(std::uint8_t platformClass) { os.SetClass(platformClass); }

  platform::sim::SimOsVersion os;
  platform::sim::SimByteStream stream;
  platform::sim::SimNamedPipe pipe;
  platform::sim::VirtualClock clock;
  platform::sim::SimSerialPort serialPort{clock};  // no port open: its operations refuse
};

}  // namespace dltest
