// The serial transport over a simulated line with a scripted reader and a virtual clock:
// opening the port, the three frame forms, the kind-2 transaction with repeat request, resend,
// busy retries and long wait, the rate change, and the identification through DeviceOpen.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/serial.h"
#include "devicelink/state.h"
#include "devicelink/status.h"
#include "devicelink/trace.h"
#include "platform/sim/clock.h"
#include "platform/sim/os_version.h"
#include "platform/sim/serial_port.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::SerialParity;
using platform::SerialSettings;
using platform::sim::SimSerialPort;

// Folds every byte together with XOR; an empty vector gives 0. The frame builders below use it for
// their check bytes.
std::uint8_t Xor(const Bytes& bytes) {
  std::uint8_t x = 0;
  for (std::uint8_t b : bytes) x ^= b;
  return x;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A short frame with its check byte.
Bytes Short(std::uint8_t address, std::uint8_t control, const Bytes& data) {
  // Lays out the address, the control byte, one length byte and the data, then appends the XOR of
  // all of them. Only the low 8 bits of the size survive in the length byte. Example: Short(0x12,
  // 0x00, kReadBinary) is 12 00 05 00 B0 00 00 04, and its check byte is 0x12^0x05^0xB0^0x04 =
  // 0xA3.
  Bytes f = Cat({{address, control, static_cast<std::uint8_t>(data.size())}, data});
  f.push_back(Xor(f));
  return f;
}

// A long frame with its check byte.
Bytes Long(std::uint8_t address, const Bytes& data) {
  // Writes the length high byte first. For data shorter than 256 bytes the high byte is 00, so the
  // result equals Short(address, 0x00, data) byte for byte.
  Bytes f = Cat({{address, static_cast<std::uint8_t>(data.size() >> 8),
                  static_cast<std::uint8_t>(data.size())},
                 data});
  f.push_back(Xor(f));
  return f;
}

// A start/end frame: check over the data only.
Bytes StartEnd(const Bytes& data) {
  // Starts with 0x02, then a two-byte length and the data. Unlike the other two forms, the check
  // byte covers only the data, and a closing 0x03 follows it.
  return Cat({{0x02, static_cast<std::uint8_t>(data.size() >> 8),
               static_cast<std::uint8_t>(data.size())},
              data,
              {Xor(data), 0x03}});
}

Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

const Bytes kReadBinary = {0x00, 0xB0, 0x00, 0x00, 0x04};
// These are the bytes of Short(0x12, 0x81, {}), since 0x12^0x81 = 0x93. The tests expect the
// library to send this frame to ask for an answer again.
const Bytes kRepeatRequest = {0x12, 0x81, 0x00, 0x93};

class SerialTest : public ::testing::Test {
 protected:
  // Clears the library's global state and points each of its platform hooks at the simulated
  // clock, port and OS version. The same port object serves both as the serial port and as the
  // byte stream.
  void SetUp() override {
    devicelink::ResetState();
    auto& f = devicelink::GetState().platform;
    f.clock = &clock;
    f.serialPort = &port;
    f.byteStream = &port;
    f.osVersion = &os;
    // What the port had before we opened it: everything different from what the open sets.
    port.settings = {115200, 7, SerialParity::kOdd, true, 1, true, true, true};
  }
  void TearDown() override {
    // Closes only the handles still listed in open_. Tests that close a handle themselves clear
    // open_ so that no handle is closed twice.
    for (DeviceHandle* h : open_) DeviceClose(h);
    devicelink::ResetState();
  }

  // Opens with the working profile and then overwrites kind and target on the handle. A test can
  // thus pick the framing without running the identification that DeviceOpen performs. On failure
  // the invalid handle is returned unrecorded.
  DeviceHandle* Open(std::uint8_t kind = kKindSerialShort, std::uint8_t target = 0x12) {
    DeviceHandle* h = devicelink::SerialOpen("COM3", 9600, 'N', devicelink::SerialProfile::kWork);
    EXPECT_TRUE(IsValidHandle(h));
    if (!IsValidHandle(h)) return h;
    open_.push_back(h);
    h->kind = kind;
    h->target = target;
    return h;
  }

  struct Result {
    std::uint32_t status;
    std::uint8_t length;
    Bytes data;
  };
  Result Exchange(DeviceHandle* h, const Bytes& cmd, std::size_t capacity = 1024) {
    // The 16 bytes after the capacity act as a 0xEE guard, and the loop below fails the test if
    // any of them changed.
    Bytes resp(capacity + 16, 0xEE);
    // Starts at 0xAA, so a length the library never writes shows up as a wrong value.
    std::uint8_t length = 0xAA;
    const std::uint32_t status = DeviceExchange(
        h, static_cast<std::uint32_t>(cmd.size()), cmd.data(), &length, resp.data(), capacity);
    for (std::size_t i = capacity; i < resp.size(); ++i) {
      EXPECT_EQ(resp[i], 0xEE) << "written past the buffer at " << i;
    }
    // The returned data is cut to the reported length, but never beyond the capacity, so a bad
    // length cannot read into the guard bytes.
    return {status, length, Bytes(resp.begin(), resp.begin() + std::min<std::size_t>(length, capacity))};
  }

  // The port is built on the shared virtual clock, so its read time-outs and the library's pauses
  // both advance clock.now.
  platform::sim::VirtualClock clock;
  SimSerialPort port{clock};
  platform::sim::SimOsVersion os;
  std::vector<DeviceHandle*> open_;
};

// ---- opening ----

TEST_F(SerialTest, OpenAppliesTheLineSettingsAndTheProfileTimeOut) {
  struct Case {
    std::uint32_t option;
    SerialParity parity;
    bool check;
  };
  // Only uppercase 'E' and 'O' in the low byte of the option select a parity with checking. 0x4F4F
  // has low byte 0x4F, which is 'O', so it gives odd parity. Lowercase 'e', 'N' and 0 all fall
  // back to no parity.
  for (const Case& c : {Case{'E', SerialParity::kEven, true}, Case{'O', SerialParity::kOdd, true},
                        Case{0x4F4F, SerialParity::kOdd, true},  // only the low byte counts
                        Case{'N', SerialParity::kNone, false}, Case{'e', SerialParity::kNone, false},
                        Case{0, SerialParity::kNone, false}}) {
    // Every other setting is forced by the open, but the RTS/CTS flag must keep whatever value the
    // port already had.
    for (bool rtsCts : {true, false}) {
      port.settings.rtsCtsFlow = rtsCts;
      DeviceHandle* h = devicelink::SerialOpen("CoM3", 57600, c.option, devicelink::SerialProfile::kProbe);
      ASSERT_TRUE(IsValidHandle(h)) << c.option;
      EXPECT_EQ(port.openedPaths.back(), "\\\\.\\CoM3");  // the name exactly as given
      // After the open the port must have the given rate, 8 data bits, the chosen parity, 2 stop
      // bits, both following flags off and the old RTS/CTS flag. SetUp made every one of these
      // differ beforehand.
      EXPECT_EQ(port.settings, (SerialSettings{57600, 8, c.parity, c.check, 2, false, false, rtsCts}))
          << c.option;
      // The probe profile sets a 500 ms read time-out. The working profile, opened below, sets
      // 5000 ms.
      EXPECT_EQ(port.readTimeouts.back(), 500u);
      EXPECT_EQ(h->kind, kKindSerialShort);
      EXPECT_EQ(h->target, 0x12);
      EXPECT_EQ(h->waitSeconds, 0u);
      EXPECT_EQ(DeviceClose(h), 0);
      EXPECT_TRUE(port.released);  // exclusivity given up before the close
      EXPECT_FALSE(port.open);
    }
  }
  DeviceHandle* h = devicelink::SerialOpen("com3", 9600, 'N', devicelink::SerialProfile::kWork);
  EXPECT_EQ(port.readTimeouts.back(), 5000u);
  DeviceClose(h);
}

TEST_F(SerialTest, AnyFailureOfTheOpenClosesThePort) {
  struct Case {
    const char* what;
    // A pointer to one bool fault switch of the simulated port. It is set for its own case only
    // and cleared again afterwards, so each case injects exactly one failure. A rate of 0 needs no
    // switch.
    bool SimSerialPort::*flag;
    std::uint32_t baud;
  };
  for (const Case& c : {Case{"open refused", &SimSerialPort::refuseOpen, 9600},
                        Case{"settings unreadable", &SimSerialPort::failGetSettings, 9600},
                        Case{"settings refused", &SimSerialPort::failSetSettings, 9600},
                        Case{"time-out refused", &SimSerialPort::failSetReadTimeout, 9600},
                        Case{"rate 0", nullptr, 0}}) {
    if (c.flag != nullptr) port.*c.flag = true;
    EXPECT_EQ(devicelink::SerialOpen("COM3", c.baud, 'N', devicelink::SerialProfile::kWork),
              kInvalidDeviceHandle)
        << c.what;
    EXPECT_FALSE(port.open) << c.what;
    if (c.flag != nullptr) port.*c.flag = false;
  }
  // A null port name must also give the invalid handle.
  EXPECT_EQ(devicelink::SerialOpen(nullptr, 9600, 'N', devicelink::SerialProfile::kWork),
            kInvalidDeviceHandle);
}

// ---- short frames ----

TEST_F(SerialTest, ShortFrameExchanges) {
  struct Case {
    const char* what;
    Bytes cmd;
    std::uint8_t target;
    Bytes answer;
    std::uint32_t status;
    Bytes data;
  };
  // An 0x19 instruction with class byte 0x80. In the cases below, a 90 00 answer to it has its
  // data replaced by a fixed text of 34 bytes.
  const Bytes identify = {0x80, 0x19, 0x00, 0x00, 0x00};
  const Case cases[] = {
      {"data and status", kReadBinary, 0x12, {0x12, 0x00, 0x04, 0x01, 0x02, 0x90, 0x00, 0x85},
       0x9000, {0x01, 0x02}},
      {"no status bytes: the control byte", kReadBinary, 0x12, {0x12, 0x6D, 0x00, 0x7F}, 0x6D, {}},
      {"one data byte: the control byte", kReadBinary, 0x12, Short(0x12, 0x00, {0x90}), 0x00, {}},
      {"card status word", kReadBinary, 0x13, Short(0x13, 0x00, {0x6A, 0x82}), 0x6A82, {}},
      {"answer address is not tested", kReadBinary, 0x12, Short(0x77, 0x00, {0xAB, 0x90, 0x00}),
       0x9000, {0xAB}},
      {"identification text replaces the answer", identify, 0x12,
       Short(0x12, 0x00, Cat({Text("ANY READER"), {0x90, 0x00}})), 0x9000,
       Text("VODAD IRUV UZURUR EV.,EZA.01-11-27")},
      {"identification refused keeps its answer", identify, 0x12, Short(0x12, 0x00, {0x01, 0x6A, 0x81}),
       0x6A81, {0x01}},
      {"largest answer", kReadBinary, 0x12, Short(0x12, 0x00, Cat({Bytes(253, 0x5A), {0x90, 0x00}})),
       0x9000, Bytes(253, 0x5A)},
  };
  // Assigning a fresh SimSerialPort drops the previous case's scripted answers and recorded line.
  // open_ is cleared after the manual close so that TearDown does not close the handle again.
  for (const Case& c : cases) {
    port = SimSerialPort(clock);
    DeviceHandle* h = Open(kKindSerialShort, c.target);
    port.Answer(c.answer);
    const Result r = Exchange(h, c.cmd);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.data, c.data) << c.what;
    EXPECT_EQ(r.length, c.data.size()) << c.what;
    // The command always goes out as a short frame to the handle's target with control 00,
    // whatever address the answer carried.
    EXPECT_EQ(port.line, Short(c.target, 0x00, c.cmd)) << c.what;
    // Each byte must be written by its own one-byte write.
    EXPECT_EQ(port.writeSizes, std::vector<std::uint32_t>(port.line.size(), 1u)) << c.what;
    DeviceClose(h);
    open_.clear();
  }
}

TEST_F(SerialTest, CommandFrameOnTheLine) {
  DeviceHandle* h = Open();
  port.Answer(Short(0x12, 0x00, {0x90, 0x00}));
  Exchange(h, kReadBinary);
  // The trace of this frame is worked through next to Short: address 12, control 00, length 05,
  // the five command bytes, then check A3.
  EXPECT_EQ(port.line, (Bytes{0x12, 0x00, 0x05, 0x00, 0xB0, 0x00, 0x00, 0x04, 0xA3}));

  // An empty command, given without a pointer, is a frame without data.
  port.line.clear();
  port.Answer(Short(0x12, 0x00, {0x90, 0x00}));
  std::uint8_t length = 0;
  std::uint8_t resp[8];
  // With no data the frame is 12 00 00, and its check byte is just 0x12.
  EXPECT_EQ(DeviceExchange(h, 0, nullptr, &length, resp, sizeof resp), 0x9000u);
  EXPECT_EQ(port.line, (Bytes{0x12, 0x00, 0x00, 0x12}));
}

TEST_F(SerialTest, StaleInputIsPurgedBeforeTheCommand) {
  DeviceHandle* h = Open();
  // Injected bytes are already waiting before the command is sent. The 9000 status shows the 6F00
  // frame was discarded by the single purge rather than read as the answer.
  port.Inject(Short(0x12, 0x00, {0x6F, 0x00}));
  port.Answer(Short(0x12, 0x00, {0x90, 0x00}));
  EXPECT_EQ(Exchange(h, kReadBinary).status, 0x9000u);
  EXPECT_EQ(port.purges, 1);
}

TEST_F(SerialTest, AnswerLargerThanTheBufferIsRefusedWithoutOverflow) {
  DeviceHandle* h = Open();
  port.Answer(Short(0x12, 0x00, Cat({Bytes(200, 0x11), {0x90, 0x00}})));
  // 200 data bytes cannot fit a 16-byte buffer, so the library refuses the answer. The guard check
  // in Exchange confirms nothing was written past the buffer.
  EXPECT_EQ(Exchange(h, kReadBinary, 16).status, devicelink::kStatusResponseTooLarge);
  port.Answer(Short(0x12, 0x00, {0x90, 0x00}));
  EXPECT_EQ(Exchange(h, {0x80, 0x19, 0x00, 0x00, 0x00}, 33).status,
            devicelink::kStatusResponseTooLarge);  // the 34-byte text does not fit
}

TEST_F(SerialTest, CommandLongerThanOneLengthByteIsRefusedUnsent) {
  DeviceHandle* h = Open();
  // One length byte holds at most 255, so 256 command bytes are refused before anything reaches
  // the line. 255 bytes still go out, as a frame of 255 + 4 bytes.
  EXPECT_EQ(Exchange(h, Bytes(256, 0x00)).status, devicelink::kStatusWrongParameter);
  EXPECT_TRUE(port.line.empty());
  port.Answer(Short(0x12, 0x00, {0x90, 0x00}));
  EXPECT_EQ(Exchange(h, Bytes(255, 0x00)).status, 0x9000u);
  EXPECT_EQ(port.line.size(), 255u + 4u);
}

TEST_F(SerialTest, EveryFrameIsTracedWhole) {
  struct Seen {
    devicelink::TraceDirection direction;
    Bytes bytes;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  // The hook gets the context pointer back on every event and appends the direction and a copy of
  // the frame bytes. Each event must name the serial transport.
  devicelink::SetTraceHook(
      [](void* context, const devicelink::TraceEvent& e) {
        EXPECT_STREQ(e.transport, "serial");
        static_cast<std::vector<Seen>*>(context)->push_back({e.direction, Bytes(e.bytes.begin(), e.bytes.end())});
      },
      &seen);
  DeviceHandle* h = Open();
  const Bytes answer = Short(0x12, 0x00, {0x90, 0x00});
  // Only the address, control and length bytes arrive. The missing data makes the library send the
  // repeat request, and the second scripted answer supplies the whole frame.
  port.Answer(Bytes(answer.begin(), answer.begin() + 3));  // cut short: the repeat request follows
  port.Answer(answer);
  EXPECT_EQ(Exchange(h, kReadBinary).status, 0x9000u);
  using devicelink::TraceDirection;
  EXPECT_EQ(seen, (std::vector<Seen>{{TraceDirection::kToReader, Short(0x12, 0x00, kReadBinary)},
                                     {TraceDirection::kFromReader, Bytes(answer.begin(), answer.begin() + 3)},
                                     {TraceDirection::kToReader, kRepeatRequest},
                                     {TraceDirection::kFromReader, answer}}));
  // Switching to the long kind with target 2 makes the library use start/end frames. For a good
  // frame the tests expect result 0 rather than a status word.
  h->kind = kKindSerialLong;
  h->target = 2;
  seen.clear();
  port.Answer(StartEnd({0x90, 0x00}));
  EXPECT_EQ(Exchange(h, kReadBinary).status, 0u);
  EXPECT_EQ(seen, (std::vector<Seen>{{TraceDirection::kToReader, StartEnd(kReadBinary)},
                                     {TraceDirection::kFromReader, StartEnd({0x90, 0x00})}}));
}

// ---- faults of the kind-2 transaction ----

TEST_F(SerialTest, SilenceCostsThreeTimeOutsThePauseTheRepeatRequestAndThreeMore) {
  DeviceHandle* h = Open();
  // Two silent answers: one for the command and one for the repeat request.
  port.Silence();
  port.Silence();
  const Result r = Exchange(h, kReadBinary);
  EXPECT_EQ(r.status, 0xFFFFu);
  EXPECT_EQ(r.length, 0);
  EXPECT_EQ(port.line, Cat({Short(0x12, 0x00, kReadBinary), kRepeatRequest}));
  // Under the 5000 ms working time-out this costs three reads before the repeat request and three
  // after, with one 500 ms pause between them. That gives 6 × 5000 + 500 = 30500 ms of virtual
  // time.
  EXPECT_EQ(port.timeouts, 6);
  EXPECT_EQ(clock.pauses, std::vector<std::uint32_t>{500});
  EXPECT_EQ(clock.now, 6u * 5000u + 500u);
}

TEST_F(SerialTest, FaultyAnswersAreRepeatedOnce) {
  const Bytes good = Short(0x12, 0x00, {0x42, 0x90, 0x00});
  Bytes badCheck = good;
  // Flipping the low bit of the last byte breaks only the check byte.
  badCheck.back() ^= 0x01;
  // Check bytes off by 0x90 and 0x1F: a faulty frame never passes for a completed rate
  // change or a refused rate code.
  Bytes off90 = Short(0x12, 0x00, {0x90, 0x00});
  off90.back() ^= 0x90;
  Bytes off1F = Short(0x12, 0x00, {0x90, 0x00});
  off1F.back() ^= 0x1F;
  struct Case {
    const char* what;
    Bytes first;
    Bytes second;
    std::uint32_t status;
  };
  const Case cases[] = {
      {"bad check, then good", badCheck, good, 0x9000},
      {"no check byte, then good", Bytes(good.begin(), good.end() - 1), good, 0x9000},
      {"missing data, then good", Bytes(good.begin(), good.begin() + 4), good, 0x9000},
      {"address byte only, then good", {0x12}, good, 0x9000},
      {"bad check twice", badCheck, badCheck, 0xFFFF},
      {"check off by 0x90 twice", off90, off90, 0xFFFF},
      {"check off by 0x1F twice", off1F, off1F, 0xFFFF},
      {"good, then never asked", good, badCheck, 0x9000},
  };
  for (const Case& c : cases) {
    port = SimSerialPort(clock);
    DeviceHandle* h = Open();
    port.Answer(c.first);
    port.Answer(c.second);
    const Result r = Exchange(h, kReadBinary);
    EXPECT_EQ(r.status, c.status) << c.what;
    // Any first answer other than the good frame must trigger exactly one repeat request. When the
    // first answer is good, the second scripted answer is never read.
    const bool repeated = c.first != good;
    EXPECT_EQ(port.line, repeated ? Cat({Short(0x12, 0x00, kReadBinary), kRepeatRequest})
                                  : Short(0x12, 0x00, kReadBinary))
        << c.what;
    if (c.status == 0x9000) {
      EXPECT_EQ(r.data, Bytes{0x42}) << c.what;
    }
    DeviceClose(h);
    open_.clear();
  }
}

// A frame from the reader with control 0x81 and no data asks for the command again. The library
// then sends the same frame once more, with no repeat request. Its answer comes from 0x12 while
// the target is 0x13, which shows the answer address is not checked.
TEST_F(SerialTest, ResendRequestSendsTheCommandOnceMore) {
  const Bytes frame = Short(0x13, 0x00, kReadBinary);
  struct Case {
    const char* what;
    std::vector<Bytes> answers;
    std::uint32_t status;
  };
  const Case cases[] = {
      {"answered after the resend", {Short(0x12, 0x81, {}), Short(0x12, 0x00, {0x90, 0x00})}, 0x9000},
      {"silent after the resend", {Short(0x12, 0x81, {}), {}}, 0xFFFF},
      {"second resend request is the answer", {Short(0x12, 0x81, {}), Short(0x12, 0x81, {})}, 0x81},
      {"resend request after the repeat request",
       {{}, Short(0x12, 0x81, {}), Short(0x12, 0x00, {0x90, 0x00})}, 0x9000},
  };
  for (const Case& c : cases) {
    port = SimSerialPort(clock);
    DeviceHandle* h = Open(kKindSerialShort, 0x13);
    for (const Bytes& a : c.answers) port.Answer(a);
    EXPECT_EQ(Exchange(h, kReadBinary).status, c.status) << c.what;
    // An empty first answer stands for silence. In that case the repeat request comes first, and
    // the resend request answers it.
    const Bytes expected = c.answers[0].empty() ? Cat({frame, kRepeatRequest, frame}) : Cat({frame, frame});
    EXPECT_EQ(port.line, expected) << c.what;
    DeviceClose(h);
    open_.clear();
  }
}

TEST_F(SerialTest, BusyAnswersToInstruction0EAreRetriedUpToThreeTransactions) {
  const Bytes busy = Short(0x12, 0x00, {0x6F, 0xF0});
  const Bytes ok = Short(0x12, 0x00, {0x07, 0x90, 0x00});
  const Bytes cmd0E = {0x80, 0x0E, 0x00, 0x00, 0x00};
  struct Case {
    const char* what;
    Bytes cmd;
    std::vector<Bytes> answers;
    std::uint32_t status;
    int frames;
    // The expected source values follow the two outcomes named here: the library's own 0x6FF0
    // after the last retry, and the reader's answer when only one try is allowed.
    int source;  // the library's own 0x6FF0 after the retries, the reader's busy answer else
  };
  const Case cases[] = {
      {"three busy answers", cmd0E, {busy, busy, busy, ok}, 0x6FF0, 3, DEVICELINK_SOURCE_LIBRARY},
      {"two busy, then the answer", cmd0E, {busy, busy, ok}, 0x9000, 3, DEVICELINK_SOURCE_CARD},
      {"busy, then silence", cmd0E, {busy, {}, {}}, 0xFFFF, 2, DEVICELINK_SOURCE_LIBRARY},
      {"other instructions are not retried", kReadBinary, {busy, ok}, 0x6FF0, 1,
       DEVICELINK_SOURCE_CARD},
  };
  for (const Case& c : cases) {
    port = SimSerialPort(clock);
    DeviceHandle* h = Open();
    for (const Bytes& a : c.answers) port.Answer(a);
    const Result r = Exchange(h, c.cmd);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(DeviceLastResultSource(), c.source) << c.what;
    if (c.status == 0x9000) {
      EXPECT_EQ(r.data, Bytes{0x07});
    }
    // Each transaction purges once before sending, so the purge count equals the number of command
    // frames sent. Example: busy, busy, ok gives 3.
    EXPECT_EQ(port.purges, c.frames) << c.what;
    // Every exchange counts afresh.
    if (c.status == 0x6FF0 && c.cmd == cmd0E) {
      port.Answer(busy);
      port.Answer(busy);
      port.Answer(ok);
      EXPECT_EQ(Exchange(h, c.cmd).status, 0x9000u) << c.what;
    }
    DeviceClose(h);
    open_.clear();
  }
}

// ---- rate change ----

TEST_F(SerialTest, RateChangeTellsTheReaderAndSwitchesThePort) {
  struct Case {
    std::uint8_t code;
    std::uint32_t baud;
    std::uint8_t divisor;
  };
  // Each case pairs a rate code in byte 2 of the 00 16 command with the rate the port must switch
  // to and the last byte of the frame sent to the reader.
  for (const Case& c : {Case{0, 9600, 0x70}, Case{2, 38400, 0x17}, Case{3, 57600, 0x0D}}) {
    port = SimSerialPort(clock);
    port.settings.rtsCtsFlow = true;
    // The handle's target is 0x13, yet the expected frame goes to 0x12.
    DeviceHandle* h = Open(kKindSerialShort, 0x13);  // the rate frame goes to the reader itself
    SerialSettings expected = port.settings;
    expected.baud = c.baud;
    expected.stopBits = 1;
    clock.pauses.clear();
    port.events.clear();
    const Result r = Exchange(h, {0x00, 0x16, c.code, 0x00, 0x00});
    EXPECT_EQ(r.status, 0x9000u);
    EXPECT_EQ(r.length, 0);
    // The reader is told with one ordinary short frame of 6 data bytes, which is 10 bytes on the
    // line. No answer is read, and the caller gets 9000 with no data.
    EXPECT_EQ(port.line, Short(0x12, 0x00, {0x80, 0x17, 0x00, 0x43, 0x01, c.divisor}));
    EXPECT_EQ(port.settings, expected);
    EXPECT_EQ(clock.pauses, std::vector<std::uint32_t>{20});
    EXPECT_EQ(port.timeouts, 0);  // no answer is read
    // The frame has left the port (drained) before the pause, and the pause comes before the
    // new rate.
    std::vector<SimSerialPort::Event> events = port.events;
    std::erase_if(events, [](const SimSerialPort::Event& e) { return e.what == "purge"; });
    // No read takes place, so the only time spent is the 20 ms pause. Subtracting it gives the
    // moment the frame was written.
    const std::uint64_t t = clock.now - 20;
    // The expected order is ten one-byte writes and the drain, all at time t, then the new
    // settings at t + 20 ms. Purges are left out of the comparison.
    std::vector<SimSerialPort::Event> expectedEvents(10, {"write 1", t});
    expectedEvents.push_back({"drain", t});
    expectedEvents.push_back({"settings " + std::to_string(c.baud), t + 20});
    EXPECT_EQ(events, expectedEvents);
    DeviceClose(h);
    open_.clear();
  }
  EXPECT_EQ(Short(0x12, 0x00, {0x80, 0x17, 0x00, 0x43, 0x01, 0x17}),
            (Bytes{0x12, 0x00, 0x06, 0x80, 0x17, 0x00, 0x43, 0x01, 0x17, 0xD6}));
}

TEST_F(SerialTest, RateChangeFailures) {
  DeviceHandle* h = Open();
  const SerialSettings before = port.settings;
  // Codes 1 and 4 are not rate codes. They are refused with 6A86 and nothing is sent.
  EXPECT_EQ(Exchange(h, {0x00, 0x16, 0x01, 0x00, 0x00}).status, 0x6A86u);
  EXPECT_EQ(Exchange(h, {0x00, 0x16, 0x04, 0x00, 0x00}).status, 0x6A86u);
  EXPECT_TRUE(port.line.empty());
  port.failGetSettings = true;
  // The current settings are read before the reader is told. If that read fails, the result is
  // FFFF and the line stays empty.
  EXPECT_EQ(Exchange(h, {0x00, 0x16, 0x02, 0x00, 0x00}).status, 0xFFFFu);
  EXPECT_TRUE(port.line.empty());
  port.failGetSettings = false;
  port.failSetSettings = true;
  // If the new settings are refused after the frame went out, the result is still FFFF and the
  // port keeps its old settings.
  EXPECT_EQ(Exchange(h, {0x00, 0x16, 0x02, 0x00, 0x00}).status, 0xFFFFu);
  EXPECT_EQ(port.line.size(), 10u);  // the reader was told
  EXPECT_EQ(port.settings, before);
  // A frame that cannot be drained may not have left: the rate stays.
  port.failSetSettings = false;
  port.hungUp = true;
  EXPECT_EQ(Exchange(h, {0x00, 0x16, 0x02, 0x00, 0x00}).status, 0xFFFFu);
  EXPECT_EQ(port.settings, before);
  port.hungUp = false;
  // Not a rate change: other bytes 3-4, or too short to have them.
  port.failSetSettings = false;
  port.line.clear();
  port.Answer(Short(0x12, 0x00, {0x90, 0x00}));
  // A 00 16 command whose byte 3 is not 00 is sent as an ordinary command and answered normally.
  EXPECT_EQ(Exchange(h, {0x00, 0x16, 0x02, 0x01, 0x00}).status, 0x9000u);
  EXPECT_EQ(port.line, Short(0x12, 0x00, {0x00, 0x16, 0x02, 0x01, 0x00}));
}

// ---- a port whose other side is gone ----

// A read that fails (the adapter was unplugged, the line hung up) ends the exchange at once:
// no further read, no pause, no repeat request, no time spent waiting.
TEST_F(SerialTest, APortThatHungUpEndsTheExchangeAtOnce) {
  DeviceHandle* h = Open();
  port.Answer(Short(0x12, 0x00, {0x90, 0x00}));
  // This wait command sets a long wait of 0xFF = 255 seconds, so the 80 CE case below is exercised
  // with a long wait in force.
  ASSERT_EQ(Exchange(h, {0x80, 0x17, 0x56, 0x00, 0x01, 0xFF}).status, 0x9000u);  // 255 s wait
  struct Case {
    const char* what;
    Bytes cmd;
  };
  for (const Case& c : {Case{"ordinary command", kReadBinary},
                        Case{"80 CE with a long wait", {0x80, 0xCE, 0x00, 0x00, 0x00}},
                        Case{"busy-retried 0E command", {0x00, 0x0E, 0x00, 0x00, 0x00}}}) {
    SCOPED_TRACE(c.what);
    port.hungUp = true;
    port.line.clear();
    port.reads = 0;
    clock.pauses.clear();
    const std::uint64_t start = clock.now;
    const Result r = Exchange(h, c.cmd);
    EXPECT_EQ(r.status, 0xFFFFu);
    EXPECT_EQ(r.length, 0);
    // One failed read is all the simulated port allows per exchange here. It costs exactly 1 ms of
    // virtual time.
    EXPECT_EQ(port.reads, 1);
    EXPECT_EQ(clock.now - start, 1u);  // the one failed read
    EXPECT_TRUE(clock.pauses.empty());
    EXPECT_EQ(port.line, Short(0x12, 0x00, c.cmd));  // no repeat request
  }
  for (const std::uint8_t target : {std::uint8_t{0x02}, std::uint8_t{0x12}}) {
    SCOPED_TRACE(target);
    h->kind = kKindSerialLong;
    h->target = target;
    port.reads = 0;
    const std::uint64_t start = clock.now;
    // With long frames the same failure gives 0xC001 for target 2 and 0x6FF0 for target 0x12.
    // These are the same codes that silence gives in the long-frame tests.
    EXPECT_EQ(Exchange(h, kReadBinary).status, target == 0x02 ? 0xC001u : 0x6FF0u);
    EXPECT_EQ(port.reads, 1);
    EXPECT_EQ(clock.now - start, 1u);
  }
  // The port closes as usual.
  open_.clear();
  EXPECT_EQ(DeviceClose(h), 0);
  EXPECT_FALSE(port.open);
}

// ---- long wait ----

TEST_F(SerialTest, WaitCommandSetsTheLongWaitOfLater80CECommands) {
  DeviceHandle* h = Open();
  port.Answer(Short(0x12, 0x00, {0x90, 0x00}));
  // The last byte of 80 17 56 00 01 xx is the wait in seconds: 0x1E gives waitSeconds = 30.
  EXPECT_EQ(Exchange(h, {0x80, 0x17, 0x56, 0x00, 0x01, 0x1E}).status, 0x9000u);
  EXPECT_EQ(h->waitSeconds, 30u);

  const Bytes cmd = {0x80, 0xCE, 0x00, 0x00, 0x00};
  const Bytes empty = Short(0x12, 0x6D, {});
  const Bytes data = Short(0x12, 0x00, {0x33, 0x90, 0x00});
  Bytes badData = Short(0x12, 0x00, {0x44, 0x90, 0x00});
  badData.back() ^= 0x01;
  struct Case {
    const char* what;
    std::vector<SimSerialPort::Chunk> chunks;
    std::uint32_t status;
    std::uint64_t atLeastMs;
  };
  // Each chunk is a frame plus a delay in ms before it arrives. In the first case the delays add
  // up to 0 + 2000 + 28000 = 30000, so the data comes at the very end of the 30 s wait.
  const Case cases[] = {
      {"data after empty frames and silence", {{empty, 0}, {empty, 2000}, {data, 28000}}, 0x9000, 30000},
      {"silence for the whole wait", {}, 0xFFFF, 30000},
      {"only empty frames: the last one's control byte",
       {{empty, 0}, {empty, 10000}, {empty, 10000}, {empty, 10000}}, 0x6D, 30000},
      {"a faulty data frame, then data", {{badData, 0}, {data, 6000}}, 0x9000, 6000},
  };
  for (const Case& c : cases) {
    port.line.clear();
    clock.pauses.clear();
    port.Answer(c.chunks);
    const std::uint64_t start = clock.now;
    const Result r = Exchange(h, cmd);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_GE(clock.now - start, c.atLeastMs) << c.what;
    // The upper bound lets the wait run past 30 s by less than three 5000 ms read time-outs.
    EXPECT_LT(clock.now - start, 30000u + 3 * 5000u) << c.what;
    EXPECT_EQ(port.line, Short(0x12, 0x00, cmd)) << c.what;  // no repeat request, no resend
    EXPECT_TRUE(clock.pauses.empty()) << c.what;
    if (c.status == 0x9000) {
      EXPECT_EQ(r.data, Bytes{0x33}) << c.what;
    }
    if (c.status != 0x9000) {
      EXPECT_EQ(r.length, 0) << c.what;
    }
  }
}

TEST_F(SerialTest, WithoutALongWait80CEIsAnOrdinaryCommand) {
  DeviceHandle* h = Open();
  // This fresh handle has waitSeconds 0, so 80 CE follows the ordinary path: one silence and then
  // the repeat request.
  port.Silence();
  port.Answer(Short(0x12, 0x00, {0x90, 0x00}));
  EXPECT_EQ(Exchange(h, {0x80, 0xCE, 0x00, 0x00, 0x00}).status, 0x9000u);
  EXPECT_EQ(port.line, Cat({Short(0x12, 0x00, {0x80, 0xCE, 0x00, 0x00, 0x00}), kRepeatRequest}));
}

// ---- long frames (kind 10) ----

TEST_F(SerialTest, LongFrameExchanges) {
  // The answer address 0x21 has the two nibbles of the target 0x12 swapped. These cases expect
  // answers from any other address to be rejected.
  const Bytes ok = Long(0x21, {0x01, 0x02, 0x90, 0x00});
  Bytes badCheck = ok;
  badCheck.back() ^= 0x40;
  struct Case {
    const char* what;
    Bytes answer;
    std::uint32_t status;
    Bytes data;
  };
  const Case cases[] = {
      {"answer from the swapped address", ok, 0x9000, {0x01, 0x02}},
      {"answer from the unswapped address", Long(0x12, {0x01, 0x02, 0x90, 0x00}), 0x6FF0, {}},
      {"bad check byte", badCheck, 0x6FF0, {}},
      {"one data byte", Long(0x21, {0x90}), 0x6FF0, {}},
      {"length 0", {0x21, 0x00, 0x00, 0x21}, 0x6FF0, {}},
      {"length above 512", {0x21, 0x02, 0x01}, 0x6FF0, {}},
      {"missing data", Bytes(ok.begin(), ok.begin() + 5), 0x6FF0, {}},
      {"silence", {}, 0x6FF0, {}},
  };
  for (const Case& c : cases) {
    port = SimSerialPort(clock);
    DeviceHandle* h = Open(kKindSerialLong, 0x12);
    port.Answer(c.answer);
    const Result r = Exchange(h, kReadBinary);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.data, c.data) << c.what;
    // Byte for byte the short frame of the same command: control 00 reads as length high.
    EXPECT_EQ(port.line, Long(0x12, kReadBinary)) << c.what;
    EXPECT_EQ(port.line, Short(0x12, 0x00, kReadBinary)) << c.what;
    DeviceClose(h);
    open_.clear();
  }
}

TEST_F(SerialTest, LongFramesCarryUpTo512BytesEachWay) {
  DeviceHandle* h = Open(kKindSerialLong, 0x12);
  Bytes data(510, 0);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  port.Answer(Long(0x21, Cat({data, {0x90, 0x00}})));
  const Bytes cmd(512, 0x3C);
  std::vector<std::uint8_t> resp(1024);
  std::uint32_t length = 0;
  // 510 data bytes plus the 90 00 status make a 512-byte answer. Only the 510 data bytes are
  // reported and copied.
  EXPECT_EQ(devicelink::SerialLongExchange(h, 512, cmd.data(), &length, resp), 0x9000u);
  EXPECT_EQ(length, 510u);
  EXPECT_EQ(Bytes(resp.begin(), resp.begin() + 510), data);
  EXPECT_EQ(port.line, Long(0x12, cmd));

  port.Answer(Long(0x21, Cat({data, {0x90, 0x00}})));
  std::vector<std::uint8_t> small(100);
  EXPECT_EQ(devicelink::SerialLongExchange(h, 5, kReadBinary.data(), &length, small),
            devicelink::kStatusResponseTooLarge);
  for (std::uint32_t bad : {0u, 513u}) {
    port.line.clear();
    // A command length of 0 or 513 is refused with 6A86 before sending, and the reported length is
    // reset to 0.
    EXPECT_EQ(devicelink::SerialLongExchange(h, bad, cmd.data(), &length, resp), 0x6A86u);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(port.line.empty());
  }
  // Through DeviceExchange only the low 8 bits of the length arrive: 256 is 0.
  EXPECT_EQ(Exchange(h, Bytes(256, 0x00)).status, 0x6A86u);
}

TEST_F(SerialTest, StartEndFramesForTarget2) {
  const Bytes data = {0xAA, 0xBB, 0xCC};
  const Bytes ok = StartEnd(data);
  struct Case {
    const char* what;
    Bytes answer;
    std::uint32_t result;
  };
  Bytes wrongCheck = ok;
  // Index 6 is the check byte, after 02, two length bytes and three data bytes.
  wrongCheck[6] ^= 0x01;
  Bytes otherEnd = ok;
  otherEnd.back() = 0x7E;
  const Case cases[] = {
      {"good frame", ok, 0},
      {"closing byte not tested", otherEnd, 0},
      {"silence", {}, 0xC001},
      {"no start byte", Cat({{0x05}, Bytes(ok.begin() + 1, ok.end())}), static_cast<std::uint32_t>(-2)},
      {"no length", {0x02}, static_cast<std::uint32_t>(-3)},
      {"half a length", {0x02, 0x00}, static_cast<std::uint32_t>(-4)},
      {"length 0", {0x02, 0x00, 0x00}, static_cast<std::uint32_t>(-9)},
      {"length 513", {0x02, 0x02, 0x01}, static_cast<std::uint32_t>(-9)},
      {"missing data", Bytes(ok.begin(), ok.begin() + 5), static_cast<std::uint32_t>(-5)},
      {"no check byte", Bytes(ok.begin(), ok.begin() + 6), static_cast<std::uint32_t>(-6)},
      {"wrong check byte", wrongCheck, static_cast<std::uint32_t>(-7)},
      {"no closing byte", Bytes(ok.begin(), ok.end() - 1), static_cast<std::uint32_t>(-8)},
  };
  for (const Case& c : cases) {
    port = SimSerialPort(clock);
    DeviceHandle* h = Open(kKindSerialLong, 2);
    port.Answer(c.answer);
    const Result r = Exchange(h, kReadBinary);
    EXPECT_EQ(r.status, c.result) << c.what;
    EXPECT_EQ(r.data, c.result == 0 ? data : Bytes{}) << c.what;
    EXPECT_EQ(port.line, StartEnd(kReadBinary)) << c.what;
    DeviceClose(h);
    open_.clear();
  }
}

// ---- identification through DeviceOpen ----

TEST_F(SerialTest, IdentificationOpensTheProbePortThenTheWorkingPort) {
  // The first identification command is 00 19. The second one, 80 19, is only sent when the text
  // answering the first one does not select the long-frame kind.
  const Bytes first = Short(0x12, 0x00, {0x00, 0x19, 0x00, 0x00, 0x00});
  const Bytes second = Short(0x12, 0x00, {0x80, 0x19, 0x00, 0x00, 0x00});
  struct Case {
    const char* what;
    std::vector<Bytes> answers;
    bool opens;
    std::uint8_t kind;
    Bytes line;
    std::string reason;  // DeviceLastError() after the open
  };
  const Case cases[] = {
      {"plain reader", {Short(0x12, 0x00, Cat({Text("READER 7"), {0x90, 0x00}})),
                        Short(0x12, 0x00, {0x90, 0x00})},
       true, kKindSerialShort, Cat({first, second}), ""},
      {"long-frame reader", {Short(0x12, 0x00, Cat({Text("RAZOR EVI-R 1.0"), {0x90, 0x00}}))},
       true, kKindSerialLong, first, ""},
      {"first command refused", {Short(0x12, 0x00, {0x6A, 0x86})}, false, 0, first,
       "the reader answered the identification request with 6A86"},
      {"second command refused", {Short(0x12, 0x00, {0x90, 0x00}), Short(0x12, 0x00, {0x6D, 0x00})},
       false, 0, Cat({first, second}), "the reader answered the identification request with 6D00"},
      // Three probe time-outs of 500 ms, the pause of 500 ms, the repeat request, three more.
      {"unanswered", {{}, {}}, false, 0, Cat({first, kRepeatRequest}),
       "no answer to the identification request within 3500 ms"},
      {"faulty answer", {{0x12, 0x00, 0x02, 0x90, 0x00, 0x55}, {0x12, 0x00}}, false, 0,
       Cat({first, kRepeatRequest}), "faulty answer frame"},
  };
  for (const Case& c : cases) {
    port = SimSerialPort(clock);
    for (const Bytes& a : c.answers) port.Answer(a);
    DeviceHandle* h = DeviceOpen("com3", 9600, 'N');
    EXPECT_EQ(IsValidHandle(h), c.opens) << c.what;
    EXPECT_EQ(port.line, c.line) << c.what;
    EXPECT_EQ(DeviceLastError(), c.reason) << c.what;
    if (c.opens) {
      EXPECT_EQ(h->kind, c.kind) << c.what;
      EXPECT_EQ(h->target, 0x12) << c.what;
      // A successful identification opens the same path twice: first with the probe profile's 500
      // ms time-out, then with the working profile's 5000 ms.
      EXPECT_EQ(port.openedPaths, (std::vector<std::string>{"\\\\.\\com3", "\\\\.\\com3"})) << c.what;
      EXPECT_EQ(port.readTimeouts, (std::vector<std::uint32_t>{500, 5000})) << c.what;
      EXPECT_TRUE(port.open) << c.what;
      EXPECT_EQ(DeviceClose(h), 0);
    }
    // Whatever happened, the port is left free.
    EXPECT_FALSE(port.open) << c.what;
  }
}

}  // namespace
