// The serial transport end to end: DeviceOpen("com3") / DeviceExchange / DeviceClose against
// reader-emulator's serial fronts, started as a program of their own, over a real
// pseudo-terminal reached as com3 through a port alias, with the real clock. The frames on
// the line are read through the trace hook. A reader that never answers is a bare
// pseudo-terminal with nobody on its master side.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/serial.h"
#include "devicelink/state.h"
#include "devicelink/trace.h"
#include "support/emulator_process.h"
#include "support/device_exchange.h"
#include "support/port_alias.h"
#include "support/pseudo_terminal.h"
#include "support/temp_folder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Result = testsupport::ExchangeResult;
using testsupport::Exchange;
using devicelink::TraceDirection;
using testsupport::EmulatorProcess;
using testsupport::PortAlias;

std::uint8_t Xor(const Bytes& bytes) {
  std::uint8_t x = 0;
  for (std::uint8_t b : bytes) x ^= b;
  return x;
}

Bytes Short(std::uint8_t address, std::uint8_t control, const Bytes& data) {
  Bytes f = {address, control, static_cast<std::uint8_t>(data.size())};
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(Xor(f));
  return f;
}

Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

Bytes WithStatus(Bytes data, std::uint8_t sw1 = 0x90, std::uint8_t sw2 = 0x00) {
  data.push_back(sw1);
  data.push_back(sw2);
  return data;
}

const Bytes kReadBinary = {0x00, 0xB0, 0x00, 0x00, 0x04};
const Bytes kCounting = {0x00, 0x01, 0x02, 0x03};
const Bytes kIdentify = {0x00, 0x19, 0x00, 0x00, 0x00};
const Bytes kIdentifySecond = {0x80, 0x19, 0x00, 0x00, 0x00};
const Bytes kRepeatRequest = {0x12, 0x81, 0x00, 0x93};

struct Frame {
  TraceDirection direction;
  Bytes bytes;
  bool operator==(const Frame&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Frame& f) {
  os << (f.direction == TraceDirection::kToReader ? "to " : "from ");
  for (std::uint8_t b : f.bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", b);
    os << hex;
  }
  return os;
}

Frame To(Bytes b) { return {TraceDirection::kToReader, std::move(b)}; }
Frame From(Bytes b) { return {TraceDirection::kFromReader, std::move(b)}; }

void Record(void* context, const devicelink::TraceEvent& e) {
  static_cast<std::vector<Frame>*>(context)->push_back({e.direction, {e.bytes.begin(), e.bytes.end()}});
}

class SerialEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    devicelink::ResetState();
    devicelink::SetTraceHook(&Record, &frames);
  }
  void TearDown() override {
    for (DeviceHandle* h : open_) DeviceClose(h);
    devicelink::ResetState();
  }

  // Starts the emulator's serial front and points com3 at its pseudo-terminal.
  bool Start(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--serial"};
    all.insert(all.end(), args.begin(), args.end());
    if (!emulator_.Start(all)) {
      ADD_FAILURE() << "reader-emulator did not start: " << emulator_.Error();
      return false;
    }
    slave_ = emulator_.Ready();
    alias_.emplace("com3", slave_);
    return true;
  }

  // A rules file for the emulator, removed with the test's folder.
  std::string Rules(const std::string& text) { return temp_.Write("rules", text); }

  DeviceHandle* Open(const char* name = "com3") {
    DeviceHandle* h = DeviceOpen(name, 9600, 'N');
    if (IsValidHandle(h)) open_.push_back(h);
    return h;
  }
  void Close(DeviceHandle* h) {
    std::erase(open_, h);
    EXPECT_EQ(DeviceClose(h), 0);
  }

  // Whether the port can be taken right now by another open of ours.
  bool PortFree() {
    const platform::OsHandle h = platform::RealSerialPort().Open("\\\\.\\COM3");
    if (h < 0) return false;
    platform::RealSerialPort().Release(h);
    platform::RealByteStream().Close(h);
    return true;
  }

  std::vector<Frame> frames;
  EmulatorProcess emulator_;
  std::string slave_;
  std::optional<PortAlias> alias_;
  std::vector<DeviceHandle*> open_;
  testsupport::TempFolder temp_{"serial_end_to_end"};
};

// ---- identification and the three frame forms ----

TEST_F(SerialEndToEnd, PlainReaderIsKind2AndSpeaksShortFrames) {
  ASSERT_TRUE(Start({"plain"}));
  DeviceHandle* h = Open();
  ASSERT_TRUE(IsValidHandle(h));
  EXPECT_EQ(h->kind, kKindSerialShort);
  EXPECT_EQ(h->target, 0x12);
  const Bytes identity = Short(0x12, 0x00, WithStatus(Text("EMULATED READER")));
  EXPECT_EQ(frames, (std::vector<Frame>{To(Short(0x12, 0x00, kIdentify)), From(identity),
                                        To(Short(0x12, 0x00, kIdentifySecond)), From(identity)}));

  frames.clear();
  Result r = Exchange(h, kReadBinary);
  EXPECT_EQ(r.status, 0x9000u);
  EXPECT_EQ(r.data, kCounting);
  EXPECT_EQ(frames, (std::vector<Frame>{
                        To({0x12, 0x00, 0x05, 0x00, 0xB0, 0x00, 0x00, 0x04, 0xA3}),
                        From(Short(0x12, 0x00, WithStatus(kCounting)))}));

  // Any identification command answered 90 00 yields the fixed 34-byte text.
  r = Exchange(h, kIdentifySecond);
  EXPECT_EQ(r.status, 0x9000u);
  EXPECT_EQ(r.data, Text("VODAD IRUV UZURUR EV.,EZA.01-11-27"));
  EXPECT_EQ(r.data.size(), 34u);
}

TEST_F(SerialEndToEnd, RazorReaderIsKind10AndSpeaksLongAndStartEndFrames) {
  ASSERT_TRUE(Start({"razor"}));
  DeviceHandle* h = Open();
  ASSERT_TRUE(IsValidHandle(h));
  EXPECT_EQ(h->kind, kKindSerialLong);
  // Decided by the first answer alone: no second identification.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], To(Short(0x12, 0x00, kIdentify)));
  // The long frame it answers in, from the swapped address, reads as a short frame too.
  EXPECT_EQ(frames[1], From(Short(0x21, 0x00, WithStatus(Text("RAZOR EVI-R")))));

  frames.clear();
  Result r = Exchange(h, kReadBinary);
  EXPECT_EQ(r.status, 0x9000u);
  EXPECT_EQ(r.data, kCounting);
  Bytes answer = {0x21, 0x00, 0x06, 0x00, 0x01, 0x02, 0x03, 0x90, 0x00};
  answer.push_back(Xor(answer));
  EXPECT_EQ(frames, (std::vector<Frame>{To({0x12, 0x00, 0x05, 0x00, 0xB0, 0x00, 0x00, 0x04, 0xA3}),
                                        From(answer)}));

  // Target 2: start/end frames, the whole data field with its status bytes, result 0.
  DeviceSelectTarget(h, 2);
  frames.clear();
  r = Exchange(h, kReadBinary);
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.data, WithStatus(kCounting));
  const Bytes sent = {0x02, 0x00, 0x05, 0x00, 0xB0, 0x00, 0x00, 0x04, Xor(kReadBinary), 0x03};
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], To(sent));
  EXPECT_EQ(frames[1].bytes.front(), 0x02);
}

TEST_F(SerialEndToEnd, UnansweredIdentificationFailsTheOpenAndLeavesThePortFree) {
  // Nobody on the master side: every byte read times out.
  const testsupport::PseudoTerminal pty;
  alias_.emplace("com3", pty.slave());
  auto& limits = devicelink::GetState().serial.limits;
  limits.probeByteMs = 100;
  limits.repeatPauseMs = 50;

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Open(), kInvalidDeviceHandle);
  // Three time-outs, the pause, the repeat request, three more time-outs.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(6 * 100 + 50));
  EXPECT_EQ(frames, (std::vector<Frame>{To(Short(0x12, 0x00, kIdentify)), To(kRepeatRequest)}));
  EXPECT_TRUE(PortFree());
}

TEST_F(SerialEndToEnd, ExchangeWithASilentReaderGivesFFFF) {
  const testsupport::PseudoTerminal pty;
  alias_.emplace("com3", pty.slave());
  auto& limits = devicelink::GetState().serial.limits;
  limits.workByteMs = 100;
  limits.repeatPauseMs = 50;
  DeviceHandle* h = devicelink::SerialOpen("com3", 9600, 'N', devicelink::SerialProfile::kWork);
  ASSERT_TRUE(IsValidHandle(h));
  open_.push_back(h);
  const auto start = std::chrono::steady_clock::now();
  const Result r = Exchange(h, kReadBinary);
  EXPECT_EQ(r.status, 0xFFFFu);
  EXPECT_TRUE(r.data.empty());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(6 * 100 + 50));
  // What reached the other end of the line: the command, then the repeat request.
  Bytes line(64);
  const ssize_t n = ::read(pty.master(), line.data(), line.size());
  ASSERT_GT(n, 0);
  line.resize(static_cast<std::size_t>(n));
  Bytes expected = Short(0x12, 0x00, kReadBinary);
  expected.insert(expected.end(), kRepeatRequest.begin(), kRepeatRequest.end());
  EXPECT_EQ(line, expected);
}

// ---- rate change and long wait ----

TEST_F(SerialEndToEnd, RateChangeSwitchesThePortAndTheReaderKeepsAnswering) {
  ASSERT_TRUE(Start({"plain"}));
  DeviceHandle* h = Open();
  ASSERT_TRUE(IsValidHandle(h));
  const int fd = static_cast<int>(h->osHandle);
  termios t{};
  ASSERT_EQ(::tcgetattr(fd, &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), speed_t{B9600});
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);  // opened with two stop bits

  frames.clear();
  Result r = Exchange(h, {0x00, 0x16, 0x02, 0x00, 0x00});
  EXPECT_EQ(r.status, 0x9000u);
  EXPECT_EQ(frames, (std::vector<Frame>{To({0x12, 0x00, 0x06, 0x80, 0x17, 0x00, 0x43, 0x01, 0x17, 0xD6})}));
  ASSERT_EQ(::tcgetattr(fd, &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), speed_t{B38400});
  EXPECT_EQ(t.c_cflag & CSTOPB, 0u);  // one stop bit from now on

  EXPECT_EQ(Exchange(h, {0x00, 0x16, 0x01, 0x00, 0x00}).status, 0x6A86u);
  r = Exchange(h, kReadBinary);
  EXPECT_EQ(r.status, 0x9000u);
  EXPECT_EQ(r.data, kCounting);
}

TEST_F(SerialEndToEnd, LongWaitOutlastsTheRepeatRequestOfASlowAnswer) {
  const std::string rules = Rules("80 CE -> 33 90 00 ; fault=slow:900\n");
  ASSERT_TRUE(Start({"plain", "--rules", rules}));
  DeviceHandle* h = Open();
  ASSERT_TRUE(IsValidHandle(h));
  // Three per-byte time-outs of 100 ms end an ordinary reception long before the answer.
  devicelink::GetState().serial.limits.workByteMs = 100;
  EXPECT_EQ(Exchange(h, {0x80, 0x17, 0x56, 0x00, 0x01, 0x1E}).status, 0x9000u);
  EXPECT_EQ(h->waitSeconds, 30u);

  frames.clear();
  const auto start = std::chrono::steady_clock::now();
  const Result r = Exchange(h, {0x80, 0xCE, 0x00, 0x00, 0x00});
  EXPECT_EQ(r.status, 0x9000u);
  EXPECT_EQ(r.data, Bytes{0x33});
  // Longer than two whole receptions of three time-outs, and awaited without a repeat request.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
  EXPECT_EQ(frames.front(), To(Short(0x12, 0x00, {0x80, 0xCE, 0x00, 0x00, 0x00})));
  EXPECT_EQ(frames.back(), From(Short(0x12, 0x00, {0x33, 0x90, 0x00})));
  for (const Frame& f : frames) EXPECT_NE(f, To(kRepeatRequest));
}

// ---- faults ----

TEST_F(SerialEndToEnd, FaultsOfOneExchange) {
  // Exchanges 1 and 2 are the identification; the faults hit exchange 3.
  const Bytes command = Short(0x12, 0x00, kReadBinary);
  const Bytes answer = Short(0x12, 0x00, WithStatus(kCounting));
  struct Case {
    const char* fault;
    std::vector<Frame> expected;
  };
  const Case cases[] = {
      {"silence@3", {To(command), To(kRepeatRequest), From(answer)}},
      {"badcheck@3", {To(command), From({}), To(kRepeatRequest), From(answer)}},
      {"resend@3", {To(command), From(kRepeatRequest), To(command), From(answer)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    emulator_.Stop();
    ASSERT_TRUE(Start({"plain", "--fault", c.fault}));
    devicelink::GetState().serial.limits.workByteMs = 300;
    devicelink::GetState().serial.limits.repeatPauseMs = 50;
    DeviceHandle* h = Open();
    ASSERT_TRUE(IsValidHandle(h));
    frames.clear();
    const Result r = Exchange(h, kReadBinary);
    EXPECT_EQ(r.status, 0x9000u);
    EXPECT_EQ(r.data, kCounting);
    ASSERT_EQ(frames.size(), c.expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (c.expected[i].bytes.empty()) {  // the spoilt answer: the same frame but its check byte
        ASSERT_EQ(frames[i].bytes.size(), answer.size());
        EXPECT_NE(frames[i].bytes.back(), answer.back());
      } else {
        EXPECT_EQ(frames[i], c.expected[i]) << i;
      }
    }
    Close(h);
  }
}

TEST_F(SerialEndToEnd, BusyAnswersToInstruction0E) {
  const std::string rules = Rules(
      "80 0E 00 00 00 -> 90 00 ; fault=busy:3\n"
      "80 0E 01 00 00 -> 90 00 ; fault=busy:2\n");
  ASSERT_TRUE(Start({"plain", "--rules", rules}));
  DeviceHandle* h = Open();
  ASSERT_TRUE(IsValidHandle(h));
  const Bytes busy = Short(0x12, 0x00, {0x6F, 0xF0});
  struct Case {
    Bytes cmd;
    std::uint32_t status;
    int transactions;
  };
  for (const Case& c : {Case{{0x80, 0x0E, 0x00, 0x00, 0x00}, 0x6FF0, 3},
                        Case{{0x80, 0x0E, 0x01, 0x00, 0x00}, 0x9000, 3}}) {
    frames.clear();
    EXPECT_EQ(Exchange(h, c.cmd).status, c.status);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(2 * c.transactions));
    for (int i = 0; i < c.transactions; ++i) {
      EXPECT_EQ(frames[static_cast<std::size_t>(2 * i)], To(Short(0x12, 0x00, c.cmd)));
    }
    EXPECT_EQ(frames[1], From(busy));
  }
}

TEST_F(SerialEndToEnd, PortInUseRefusesASecondOpen) {
  ASSERT_TRUE(Start({"plain"}));
  DeviceHandle* first = Open();
  ASSERT_TRUE(IsValidHandle(first));
  EXPECT_EQ(Open("COM3"), kInvalidDeviceHandle);
  // The refused open took nothing from the holder.
  EXPECT_EQ(Exchange(first, kReadBinary).status, 0x9000u);
  EXPECT_FALSE(PortFree());
  Close(first);
  DeviceHandle* again = Open("COM3");
  EXPECT_TRUE(IsValidHandle(again));
}

// The identification closes the probe port and opens it again at once. As an ordinary user
// (a forked child that drops root, since TIOCEXCL does not bind root) that works only because
// the close gives up the port's exclusivity while the emulator keeps the master open.
TEST_F(SerialEndToEnd, IdentificationReopensThePortAsAnOrdinaryUser) {
  ASSERT_TRUE(Start({"plain"}));
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(slave_.c_str(), 65534, 65534), 0) << std::strerror(errno);
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!testsupport::BecomeNobody()) ::_exit(2);
    devicelink::SetTraceHook(nullptr, nullptr);
    DeviceHandle* h = DeviceOpen("com3", 9600, 'N');
    if (!IsValidHandle(h)) ::_exit(10);
    if (::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0) ::_exit(11);
    std::uint8_t len = 0;
    std::uint8_t resp[64];
    if (DeviceExchange(h, 5, kReadBinary.data(), &len, resp, sizeof resp) != 0x9000) ::_exit(12);
    if (DeviceClose(h) != 0) ::_exit(13);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  EXPECT_EQ(code, 0) << (code == 2    ? "could not drop root"
                         : code == 10 ? "DeviceOpen failed"
                         : code == 11 ? "another open of the node got through"
                         : code == 12 ? "exchange failed"
                                      : "close failed");
}

}  // namespace
