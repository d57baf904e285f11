// The TCP transport end to end: DeviceOpen / DeviceExchange / DeviceClose against
// reader-emulator's network front, started as a program of its own, over real loopback
// connections with the real clock. The frames on the wire are read through the trace hook.
// The suite runs in a network namespace of its own (support/netns_gtest_main.cpp), so com6's
// fixed port is always its own.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/state.h"
#include "devicelink/status.h"
#include "devicelink/trace.h"
#include "support/device_exchange.h"
#include "support/emulator_process.h"
#include "support/temp_folder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Result = testsupport::ExchangeResult;
using testsupport::Exchange;
using devicelink::TraceDirection;
using testsupport::EmulatorProcess;

constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr std::uint16_t kCom6Port = 9500;  // com6 always dials this port
constexpr std::uint32_t kAnswerMs = 1000;

const Bytes kReadBinary = {0x00, 0xB0, 0x00, 0x00, 0x04};

struct Frame {
  TraceDirection direction;
  Bytes bytes;
};

void Record(void* context, const devicelink::TraceEvent& e) {
  static_cast<std::vector<Frame>*>(context)->push_back({e.direction, {e.bytes.begin(), e.bytes.end()}});
}

std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class TcpEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    devicelink::ResetState();
    devicelink::GetState().tcp.limits.answerMs = kAnswerMs;
    devicelink::SetTraceHook(&Record, &frames);
  }
  void TearDown() override {
    for (DeviceHandle* h : open_) DeviceClose(h);
    devicelink::ResetState();
  }

  // Starts the emulator with `args` and returns the port it listens on.
  std::uint16_t Start(EmulatorProcess& emulator, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--tcp"};
    all.insert(all.end(), args.begin(), args.end());
    if (!emulator.Start(all)) {
      ADD_FAILURE() << emulator.Error();
      return 0;
    }
    const std::string& ready = emulator.Ready();
    return static_cast<std::uint16_t>(std::stoi(ready.substr(ready.rfind(':') + 1)));
  }

  // com6 reaches nothing but port 9500, which in the suite's own network namespace nothing
  // else can hold.
  bool StartAtCom6Port(EmulatorProcess& emulator, std::vector<std::string> args) {
    args.insert(args.begin(), "--tcp");
    if (emulator.StartAtFixedPort(args, kCom6Port)) return true;
    ADD_FAILURE() << emulator.Error() << "; com6 cannot be tried without it";
    return false;
  }

  // A rules file for the emulator, removed with the test's folder.
  std::string Rules(const std::string& text) { return temp_.Write("rules", text); }

  DeviceHandle* Open(const char* name, std::uint32_t param) {
    DeviceHandle* h = DeviceOpen(name, param, 0);
    if (IsValidHandle(h)) open_.push_back(h);
    return h;
  }

  std::vector<Frame> frames;
  std::vector<DeviceHandle*> open_;
  testsupport::TempFolder temp_{"tcp_end_to_end"};
};

// What goes on the wire, and the answer layouts, for both framings:
// "com6" with the packed address 127.0.0.1 (plain frames, identification at open) and
// "ip127.0.0.1" with the emulator's port (enveloped frames, nothing at open).
TEST_F(TcpEndToEnd, FramesAndAnswerLayouts) {
  const std::string rules = Rules(
      "00 19 00 00 00 -> 6A 82 | 90 00   # the first identification is refused\n"
      "00 B0 00 00 02 -> 01 02 90 00\n"
      "00 A4 00 00 02 -> 6A 82\n"
      "00 B2 -> 90 00 ; fault=short:4\n");
  const Bytes plainReadBinary = {0x12, 0x00, 0x05, 0x00, 0xB0, 0x00, 0x00, 0x04, 0xA3};
  Bytes envelopedReadBinary = {'Q', '7', '0', '5', '3', '1', '8', 0x00,
                               0x5A, 0x00, 0x00, 0x00, 0x09, 0x00};
  envelopedReadBinary.insert(envelopedReadBinary.end(), plainReadBinary.begin(),
                             plainReadBinary.end());

  for (const bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "com6" : "ip127.0.0.1");
    EmulatorProcess emulator;
    DeviceHandle* h = nullptr;
    if (plain) {
      ASSERT_TRUE(StartAtCom6Port(emulator, {"plain", "--rules", rules}));
      // A reader that does not identify with 90 00 fails the open; its connection is closed.
      const std::size_t descriptors = OpenDescriptors();
      EXPECT_EQ(Open("com6", kLoopback), kInvalidDeviceHandle);
      EXPECT_EQ(OpenDescriptors(), descriptors);
      frames.clear();
      h = Open("com6", kLoopback);
      ASSERT_TRUE(IsValidHandle(h));
      EXPECT_EQ(h->kind, kKindNetworkPlain);
      ASSERT_EQ(frames.size(), 2u);
      EXPECT_EQ(frames[0].bytes, (Bytes{0x12, 0x00, 0x05, 0x00, 0x19, 0x00, 0x00, 0x00, 0x0E}));
      EXPECT_EQ(frames[1].bytes, (Bytes{0x12, 0x00, 0x02, 0x90, 0x00}));
    } else {
      const std::uint16_t port = Start(emulator, {"envelope", "--rules", rules});
      ASSERT_NE(port, 0);
      frames.clear();
      h = Open("ip127.0.0.1", port);
      ASSERT_TRUE(IsValidHandle(h));
      EXPECT_EQ(h->kind, kKindNetworkEnveloped);
      EXPECT_TRUE(frames.empty());  // nothing is sent at open
    }

    const struct {
      const char* what;
      Bytes cmd;
      std::uint32_t status;
      Bytes data;
      Bytes answerOnWire;
    } cases[] = {
        {"read binary", kReadBinary, 0x9000, {0x00, 0x01, 0x02, 0x03},
         {0x12, 0x00, 0x06, 0x00, 0x01, 0x02, 0x03, 0x90, 0x00}},
        {"data and status", {0x00, 0xB0, 0x00, 0x00, 0x02}, 0x9000, {0x01, 0x02},
         {0x12, 0x00, 0x04, 0x01, 0x02, 0x90, 0x00}},
        {"status only", {0x00, 0xA4, 0x00, 0x00, 0x02}, 0x6A82, {}, {0x12, 0x00, 0x02, 0x6A, 0x82}},
        {"four-byte answer", {0x00, 0xB2, 0x00, 0x00, 0x00}, 0x6FF0, {}, {0x12, 0x00, 0x02, 0x90}},
        {"usable again after it", kReadBinary, 0x9000, {0x00, 0x01, 0x02, 0x03},
         {0x12, 0x00, 0x06, 0x00, 0x01, 0x02, 0x03, 0x90, 0x00}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      frames.clear();
      const Result r = Exchange(h, c.cmd);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.data, c.data);
      ASSERT_EQ(frames.size(), 2u);
      EXPECT_EQ(frames[1].bytes, c.answerOnWire);
    }
    frames.clear();
    Exchange(h, kReadBinary);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].bytes, plain ? plainReadBinary : envelopedReadBinary);
    EXPECT_EQ(DeviceClose(h), 0);
    std::erase(open_, h);
  }
}

TEST_F(TcpEndToEnd, FaultsOfTheConnection) {
  using std::chrono::milliseconds;
  const struct {
    const char* fault;
    std::uint32_t status;
    milliseconds pause;     // before the second exchange
    std::uint32_t second;   // status of a second exchange on the same connection
  } cases[] = {
      {"split:3:50", 0x9000, milliseconds(0), 0x9000},
      {"slow:100", 0x9000, milliseconds(0), 0x9000},
      // The late answer arrives while the host waits; the next exchange must not take it.
      {"slow:2000@1", 0x6FF0, milliseconds(1500), 0x9000},
      {"overlong:3@1", 0x6FF0, milliseconds(0), 0x9000},
      {"close@1", 0x6FF0, milliseconds(0), 0x6FF0},  // the connection is gone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    EmulatorProcess emulator;
    const std::uint16_t port = Start(emulator, {"envelope", "--fault", c.fault});
    ASSERT_NE(port, 0);
    DeviceHandle* h = Open("ip127.0.0.1", port);
    ASSERT_TRUE(IsValidHandle(h));
    const Result first = Exchange(h, kReadBinary);
    EXPECT_EQ(first.status, c.status);
    if (c.status == 0x9000) {
      EXPECT_EQ(first.data, (Bytes{0x00, 0x01, 0x02, 0x03}));
    }
    std::this_thread::sleep_for(c.pause);
    const Result second = Exchange(h, {0x00, 0xB0, 0x00, 0x10, 0x02});
    EXPECT_EQ(second.status, c.second);
    if (c.second == 0x9000) {
      EXPECT_EQ(second.data, (Bytes{0x10, 0x11}));
    }
  }
}

TEST_F(TcpEndToEnd, RefusedConnectionFailsTheOpen) {
  std::uint16_t port = 0;
  {
    EmulatorProcess emulator;
    port = Start(emulator, {"envelope"});
    ASSERT_NE(port, 0);
  }  // stopped: nobody listens there any more
  const std::size_t descriptors = OpenDescriptors();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Open("ip127.0.0.1", port), kInvalidDeviceHandle);
  // Refused at once, not after the connect limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

}  // namespace
