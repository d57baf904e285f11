// The device pipe service's library side on simulated pipes: the opening handshake byte for
// byte, every failure path with the pipes it puts away, the limits, and forwarded requests.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "devicelink/last_error.h"
#include "devicelink/pipe_service.h"
#include "platform/sim/clock.h"
#include "platform/sim/device_control.h"
#include "platform/sim/named_pipe.h"
#include "platform/sim/service_query.h"
#include "test_support.h"

namespace dltest {
namespace {

using devicelink::ForwardDeviceControl;
using devicelink::PipeServiceOpen;
using platform::PipeIo;

// Name under which the library creates the control pipe; it is the first entry of every Created()
// list.
const std::string kControl = "DeDaduroZodi";

class PipeService : public DeviceLinkTest {
 protected:
  // The simulated clock, pipes, service query and vendor driver are installed as the platform's
  // facilities. The folder setting reaches both the pipes and the service query, as the tests
  // check.
  void SetUp() override {
    DeviceLinkTest::SetUp();
    auto& facilities = devicelink::GetState().platform;
    facilities.clock = &clock;
    facilities.namedPipe = &pipes;
    facilities.serviceQuery = &service;
    facilities.deviceControl = &control;
    devicelink::GetState().pipeService.settings.folder = "/run/test-pipes";
  }

  // A service that greets with `s`, accepts the device request and answers the open request
  // on the device pipe `devicePipe` with `openAnswer`.
  void ScriptService(std::uint8_t s, const std::string& devicePipe,
                     Bytes openAnswer = {0xA1, 0x00, 0x00, 0x00, 0x01, 0x01}) {
    // Each message is a tag byte, a four-byte length with the high byte first, and the payload.
    // The greeting 01 carries s and the acceptance E1 carries 01.
    pipes.QueueRead(kControl, {0x01, 0x00, 0x00, 0x00, 0x01, s});
    pipes.QueueRead(kControl, {0xE1, 0x00, 0x00, 0x00, 0x01, 0x01});
    pipes.QueueRead(devicePipe, std::move(openAnswer));
  }

  // The steps that put pipes away, in order ("flush X", "disconnect X", "close X").
  std::vector<std::string> PutAway() const {
    std::vector<std::string> steps;
    for (const std::string& s : pipes.log) {
      // rfind with position 0 matches only at the start, so this keeps entries that begin with one
      // of the three words.
      if (s.rfind("flush ", 0) == 0 || s.rfind("disconnect ", 0) == 0 || s.rfind("close ", 0) == 0) {
        steps.push_back(s);
      }
    }
    return steps;
  }
  std::vector<std::string> Created() const {
    std::vector<std::string> names;
    for (const std::string& s : pipes.log) {
      // substr(7) drops the seven characters of the create prefix and its space, leaving the
      // pipe's name.
      if (s.rfind("create ", 0) == 0) names.push_back(s.substr(7));
    }
    return names;
  }

  // The library's waits pause this clock, which records each pause and advances now. The pipes
  // share it, so timeouts are measured on it.
  platform::sim::VirtualClock clock;
  platform::sim::SimNamedPipe pipes{&clock};
  platform::sim::SimServiceQuery service;
  platform::sim::SimVendorDriver control;
};

TEST_F(PipeService, StoppedServiceFailsWithoutCreatingAPipe) {
  service.running = false;
  // The last error is cleared first, so the message checked comes from this open.
  devicelink::ClearLastError();
  EXPECT_EQ(PipeServiceOpen("flashdisk2", 0, 0), kInvalidDeviceHandle);
  EXPECT_STREQ(DeviceLastError(), "the relaying service is not running");
  EXPECT_TRUE(pipes.log.empty());
  EXPECT_FALSE(devicelink::DeviceServiceRunning());
  // The service query was made with the configured folder and the service name shown.
  EXPECT_EQ(service.lastFolder, "/run/test-pipes");
  EXPECT_EQ(service.lastService, "ZuzIruvudAra");
}

TEST_F(PipeService, FlashDiskHandshakeByteForByte) {
  // With the greeting 5A, flashdisk2 uses the device pipe T5A0302. The name is T followed by the
  // greeting, the device type 03 and the number 02 as upper-case hex.
  ScriptService(0x5A, "T5A0302");
  DeviceHandle* h = PipeServiceOpen("flashdisk2", 0, 0);
  ASSERT_TRUE(IsValidHandle(h));
  // The device request E0 on the control pipe carries 5A 03 02, and the open request A0 on the
  // device pipe carries 03 02.
  EXPECT_EQ(pipes.Written(kControl),
            (Bytes{0xE0, 0x00, 0x00, 0x00, 0x03, 0x5A, 0x03, 0x02, 0x00, 0x00}));
  EXPECT_EQ(pipes.Written("T5A0302"),
            (Bytes{0xA0, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Created(), (std::vector<std::string>{kControl, "T5A0302"}));
  EXPECT_EQ(pipes.folder, "/run/test-pipes");
  // The control pipe is flushed, disconnected and closed; the device pipe is the handle's.
  EXPECT_EQ(PutAway(), (std::vector<std::string>{"flush " + kControl, "disconnect " + kControl,
                                                 "close " + kControl}));
  // Only the device pipe stays open.
  EXPECT_EQ(pipes.OpenCount(), 1u);
  EXPECT_EQ(h->kind, kKindMassStorage);
  EXPECT_EQ(h->target, 0x12);
  EXPECT_EQ(h->deviceNumber, 2);
  // The greeting is read after a 50 ms pause; the turn on the control pipe is given back.
  EXPECT_EQ(clock.pauses, (std::vector<std::uint32_t>{50}));
  // The turn on the control pipe is taken before anything else and given back last.
  EXPECT_EQ(pipes.log.front(), "turn " + kControl);
  EXPECT_EQ(pipes.log.back(), "end turn");
  delete h;
}

TEST_F(PipeService, EveryDeviceTypeOfTheNameTable) {
  struct Case {
    const char* name;
    std::uint32_t param;
    std::uint8_t option;
    std::string pipe;
    Bytes openRequest;  // after A0 00 00 00 04
    std::uint8_t kind;
    std::uint8_t deviceNumber;
    std::uint32_t driverMode;
  };
  // Pipe names follow the greeting 07, the type and the number. For com ports the third byte
  // follows the rate (38400 1, 57600 2, 115200 3) and the fourth the parity letter (N 0, O 1, E
  // 2). For usb the third byte is the driver mode the handle records. hid258 becomes number 2, the
  // low byte of 0x102.
  const Case cases[] = {
      {"com3", 57600, 'E', "T070103", {0x01, 0x03, 0x02, 0x02}, kKindSerialShort, 0, 0},
      {"COM3", 38400, 'O', "T070103", {0x01, 0x03, 0x01, 0x01}, kKindSerialShort, 0, 0},
      {"com12", 115200, 'N', "T07010C", {0x01, 0x0C, 0x03, 0x00}, kKindSerialShort, 0, 0},
      {"usb4", 2, 0, "T070204", {0x02, 0x04, 0x02, 0x00}, kKindVendorBlock, 4, 2},
      {"USB4", 7, 0, "T070204", {0x02, 0x04, 0x01, 0x00}, kKindVendorBlock, 4, 1},
      {"FlashDisk1", 0, 'E', "T070301", {0x03, 0x01, 0x00, 0x00}, kKindMassStorage, 1, 0},
      {"cdrom2", 9, 0, "T070402", {0x04, 0x02, 0x00, 0x00}, kKindMassStorage, 2, 0},
      {"vizorovo3", 0, 0, "T070503", {0x05, 0x03, 0x00, 0x00}, kKindVendorBlock, 3, 0},
      {"zedodev2", 0, 0, "T070602", {0x06, 0x02, 0x00, 0x00}, kKindVendorControl, 2, 0},
      {"hid1", 0, 0, "T070701", {0x07, 0x01, 0x00, 0x00}, kKindHidFeature, 1, 0},
      {"hid258", 0, 0, "T070702", {0x07, 0x02, 0x00, 0x00}, kKindHidFeature, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pipes.log.clear();
    ScriptService(0x07, c.pipe);
    DeviceHandle* h = PipeServiceOpen(c.name, c.param, c.option);
    ASSERT_TRUE(IsValidHandle(h));
    Bytes expected = {0xA0, 0x00, 0x00, 0x00, 0x04};
    expected.insert(expected.end(), c.openRequest.begin(), c.openRequest.end());
    expected.push_back(0x00);
    Bytes written = pipes.Written(c.pipe);
    // Written keeps everything written to the pipe across cases, so only the last 10 bytes belong
    // to this open.
    written.erase(written.begin(), written.end() - 10);  // this open's request
    EXPECT_EQ(written, expected);
    EXPECT_EQ(h->kind, c.kind);
    EXPECT_EQ(h->deviceNumber, c.deviceNumber);
    EXPECT_EQ(h->driverMode, c.driverMode);
    EXPECT_EQ(h->target, 0x12);
    EXPECT_EQ(h->waitSeconds, 0u);
    // The device pipe is closed so no case leaves one open.
    pipes.Close(h->osHandle);
    delete h;
  }
}

TEST_F(PipeService, NamesThatFailBeforeAnyPipe) {
  const struct {
    const char* name;
    std::uint32_t param;
  } cases[] = {{"com3", 19200}, {"com3", 0}, {"rivaza1", 0}, {"xyz", 0}, {"", 0}, {"co", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(PipeServiceOpen(c.name, c.param, 'E'), kInvalidDeviceHandle) << c.name;
  }
  EXPECT_EQ(PipeServiceOpen(nullptr, 0, 0), kInvalidDeviceHandle);
  // No log entry exists at all; not even the turn is taken.
  EXPECT_TRUE(pipes.log.empty());
}

// Each failure closes the control pipe alone up to the device pipe's connection, and both
// pipes, flushed and disconnected, from the device answer on.
TEST_F(PipeService, FailurePathsPutAwayTheRightPipes) {
  const std::vector<std::string> controlOnly = {"close " + kControl};
  const std::vector<std::string> both = {"flush " + kControl,     "disconnect " + kControl,
                                         "close " + kControl,     "flush T5A0302",
                                         "disconnect T5A0302",    "close T5A0302"};
  struct Case {
    const char* what;
    std::function<void(platform::sim::SimNamedPipe&)> script;
    std::vector<std::string> putAway;
  };
  const Bytes greeting = {0x01, 0x00, 0x00, 0x00, 0x01, 0x5A};
  const Bytes accepted = {0xE1, 0x00, 0x00, 0x00, 0x01, 0x01};
  // When the control pipe was never created there is nothing to put away. Where the device pipe
  // was created but never connected, both are closed, device pipe first, without flush or
  // disconnect.
  const Case cases[] = {
      {"control pipe cannot be created", [](auto& p) { p.createFailures = 1; }, {}},
      {"service never connects",
       [](auto& p) { p.QueueConnect(kControl, PipeIo::kTimedOut); }, controlOnly},
      {"no greeting", [](auto&) {}, controlOnly},
      {"stream ends instead of the greeting",
       [](auto& p) { p.QueueOutcome(kControl, PipeIo::kEnded); }, controlOnly},
      {"greeting cut short",
       [](auto& p) {
         p.QueueRead(kControl, {0x01, 0x00, 0x00, 0x00, 0x01});
         p.QueueOutcome(kControl, PipeIo::kEnded);
       },
       controlOnly},
      {"wrong greeting tag",
       [](auto& p) { p.QueueRead(kControl, {0x02, 0x00, 0x00, 0x00, 0x01, 0x5A}); }, controlOnly},
      {"device request cannot be written",
       [&](auto& p) {
         p.QueueRead(kControl, greeting);
         p.failWrites = true;
       },
       controlOnly},
      {"device pipe cannot be created",
       [&](auto& p) {
         p.QueueRead(kControl, greeting);
         p.uncreatable = {"T5A0302"};
       },
       controlOnly},
      {"service never connects to the device pipe",
       [&](auto& p) {
         p.QueueRead(kControl, greeting);
         p.QueueConnect("T5A0302", PipeIo::kTimedOut);
       },
       {"close T5A0302", "close " + kControl}},
      {"device request refused",
       [&](auto& p) {
         p.QueueRead(kControl, greeting);
         p.QueueRead(kControl, {0xE1, 0x00, 0x00, 0x00, 0x01, 0x00});
       },
       both},
      {"no device answer",
       [&](auto& p) { p.QueueRead(kControl, greeting); }, both},
      {"open refused",
       [&](auto& p) {
         p.QueueRead(kControl, greeting);
         p.QueueRead(kControl, accepted);
         p.QueueRead("T5A0302", {0xA1, 0x00, 0x00, 0x00, 0x01, 0x00});
       },
       both},
      {"open answer cut short by the end of the stream",
       [&](auto& p) {
         p.QueueRead(kControl, greeting);
         p.QueueRead(kControl, accepted);
         p.QueueRead("T5A0302", {0xA1, 0x00, 0x00});
         p.QueueOutcome("T5A0302", PipeIo::kEnded);
       },
       both},
      {"empty open answer that announces nothing",
       [&](auto& p) {
         p.QueueRead(kControl, greeting);
         p.QueueRead(kControl, accepted);
         p.QueueRead("T5A0302", {0xA1, 0x00, 0x00, 0x00, 0x00});
       },
       both},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh simulation, so no queued data or log carries over. The fixture's
    // pipes are put back afterwards.
    platform::sim::SimNamedPipe fresh(&clock);
    devicelink::GetState().platform.namedPipe = &fresh;
    c.script(fresh);
    pipes.log.clear();
    EXPECT_EQ(PipeServiceOpen("flashdisk2", 0, 0), kInvalidDeviceHandle);
    std::vector<std::string> putAway;
    for (const std::string& s : fresh.log) {
      if (s.rfind("flush ", 0) == 0 || s.rfind("disconnect ", 0) == 0 || s.rfind("close ", 0) == 0) {
        putAway.push_back(s);
      }
    }
    EXPECT_EQ(putAway, c.putAway);
    EXPECT_EQ(fresh.OpenCount(), 0u);  // nothing left open
    // Every path gives back the turn last.
    EXPECT_EQ(fresh.log.back(), "end turn");
    devicelink::GetState().platform.namedPipe = &pipes;
  }
}

TEST_F(PipeService, ARefusedConnectionOffersThePipeAfresh) {
  pipes.QueueConnect(kControl, PipeIo::kFailed);  // a client that is not the service
  ScriptService(0x5A, "T5A0302");
  DeviceHandle* h = PipeServiceOpen("flashdisk2", 0, 0);
  ASSERT_TRUE(IsValidHandle(h));
  // The refused connection makes the library create the control pipe again, so it appears twice
  // before the device pipe.
  EXPECT_EQ(Created(), (std::vector<std::string>{kControl, kControl, "T5A0302"}));
  pipes.Close(h->osHandle);
  delete h;
}

TEST_F(PipeService, WaitsAreBoundedByTheLimits) {
  auto& settings = devicelink::GetState().pipeService.settings;
  settings.connectLimitMs = 3000;
  settings.answerLimitMs = 2000;

  // A client that keeps failing to connect: the pipe is offered again until the connect
  // limit has run out on the clock.
  for (int i = 0; i < 1000; ++i) pipes.QueueConnect(kControl, PipeIo::kFailed);
  EXPECT_EQ(PipeServiceOpen("flashdisk2", 0, 0), kInvalidDeviceHandle);
  // The retries stop once the clock reaches the 3000 ms connect limit, and within 100 ms of it.
  EXPECT_GE(clock.now, 3000u);
  EXPECT_LT(clock.now, 3100u);

  // A silent service: the greeting wait ends after the answer limit.
  platform::sim::SimNamedPipe silent(&clock);
  devicelink::GetState().platform.namedPipe = &silent;
  clock.now = 0;
  EXPECT_EQ(PipeServiceOpen("flashdisk2", 0, 0), kInvalidDeviceHandle);
  // The 50 ms pause before the greeting plus the 2000 ms answer limit makes exactly 2050.
  EXPECT_EQ(clock.now, 50u + 2000u);

  // Another process's handshake: the turn is waited for, within the connect limit.
  platform::sim::SimNamedPipe busy(&clock);
  devicelink::GetState().platform.namedPipe = &busy;
  busy.busyTurns = 1000000;
  clock.now = 0;
  EXPECT_EQ(PipeServiceOpen("flashdisk2", 0, 0), kInvalidDeviceHandle);
  EXPECT_GE(clock.now, 3000u);
  // The turn is polled until the connect limit runs out, and nothing is left open.
  EXPECT_LT(clock.now, 3100u);
  EXPECT_EQ(busy.OpenCount(), 0u);
  devicelink::GetState().platform.namedPipe = &pipes;
}

TEST_F(PipeService, SecondOpenWaitsForTheTurnAndThenWorks) {
  pipes.busyTurns = 3;  // another process is in its handshake for three polls
  ScriptService(0x5A, "T5A0302");
  DeviceHandle* h = PipeServiceOpen("flashdisk2", 0, 0);
  ASSERT_TRUE(IsValidHandle(h));
  // Three 10 ms polls for the turn come first, then the 50 ms pause before the greeting.
  EXPECT_EQ(clock.pauses, (std::vector<std::uint32_t>{10, 10, 10, 50}));
  pipes.Close(h->osHandle);
  delete h;
}

TEST_F(PipeService, HexTextIsUpperCaseWithATerminatingZero) {
  char out[8];
  std::fill(std::begin(out), std::end(out), 'x');
  const std::uint8_t bytes[3] = {0x5A, 0x03, 0xFF};
  // HexText writes two upper-case digits per byte and a terminating zero, so 6 characters and the
  // zero fit in 8.
  devicelink::HexText(out, bytes, 3);
  EXPECT_STREQ(out, "5A03FF");
  // With no bytes, only the zero is written.
  devicelink::HexText(out, bytes, 0);
  EXPECT_STREQ(out, "");
}

// ---------------------------------------------------------------------------------------
// Forwarded device control requests

using Forward = PipeService;

TEST_F(Forward, PassThroughBlockIsWrittenWithItsHeaderAndTheAnswerCopied) {
  // OpenConnected gives a pipe end that is already connected, as a device pipe is after an open.
  const platform::OsHandle end = pipes.OpenConnected("T5A0302");
  Bytes block(65616);
  // i * 7 fills the block with a varying pattern, so a shifted or dropped byte would show.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  // Answer header DB with length 00 01 00 50, which is 0x10050 or 65616, followed by 65616 bytes
  // of 0x44.
  Bytes answer = {0xDB, 0x00, 0x01, 0x00, 0x50};
  Bytes reply(65616, 0x44);
  answer.insert(answer.end(), reply.begin(), reply.end());
  pipes.QueueRead("T5A0302", answer);

  Bytes out(65616, 0);
  std::uint32_t returned = 0;
  ASSERT_TRUE(ForwardDeviceControl(end, 0x4D004, block.data(), 65616, out.data(), 65616,
                                   &returned));
  const Bytes written = pipes.Written("T5A0302");
  // 10 header bytes plus the 65616-byte block.
  ASSERT_EQ(written.size(), 65626u);
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 10),
            (Bytes{0xDB, 0x00, 0x01, 0x00, 0x50, 0x00, 0x01, 0x00, 0x50, 0x03}));
  EXPECT_TRUE(std::equal(block.begin(), block.end(), written.begin() + 10));
  EXPECT_EQ(returned, 65616u);
  EXPECT_EQ(out, reply);
}

TEST_F(Forward, OperationCodesAndCodesThatAreNotForwarded) {
  const struct {
    std::uint32_t code;
    std::uint8_t operation;
  } cases[] = {{0x220010, 1}, {0x220014, 2}, {0x4D004, 3}, {0x4D014, 4}, {0x312000, 5}};
  const platform::OsHandle end = pipes.OpenConnected("T010101");
  for (const auto& c : cases) {
    pipes.QueueRead("T010101", {0xDB, 0x00, 0x00, 0x00, 0x00});
    std::uint8_t in = 0x55;
    std::uint32_t returned = 99;
    EXPECT_TRUE(ForwardDeviceControl(end, c.code, &in, 1, nullptr, 0, &returned));
    EXPECT_EQ(pipes.Written("T010101").back() , 0x55);
    // Every write is the 10-byte header plus the one input byte, so case i's operation sits at 9 +
    // 11 * i.
    EXPECT_EQ(pipes.Written("T010101")[9 + 11 * (&c - cases)], c.operation);
    // The answer announces 0 bytes, so returned goes from 99 to 0.
    EXPECT_EQ(returned, 0u);
  }
  for (std::uint32_t code : {0u, 0x2D1400u, 0x4D008u}) {
    // Codes outside the table return false and write nothing, so the total stays at five 11-byte
    // writes.
    EXPECT_FALSE(ForwardDeviceControl(end, code, nullptr, 0, nullptr, 0, nullptr));
  }
  EXPECT_EQ(pipes.Written("T010101").size(), 5u * 11u);
}

TEST_F(Forward, AnswersAreCheckedAgainstTheOutputAndWhatArrived) {
  const platform::OsHandle end = pipes.OpenConnected("T1");
  std::uint8_t out[4] = {};
  std::uint32_t returned = 0;

  // Failure answer: fails, the pipe stays usable.
  pipes.QueueRead("T1", {0xB2, 0x00, 0x00, 0x00, 0x01, 0x07});
  // The answer tag B2 makes the call fail, but the pipe is not disconnected.
  EXPECT_FALSE(ForwardDeviceControl(end, 0x4D004, out, 4, out, 4, &returned));
  EXPECT_TRUE(pipes.disconnected.empty());

  // More than the output holds: the output's worth is copied, the rest is read and dropped,
  // and the next answer is read in step. The header may come in pieces.
  pipes.QueueRead("T1", {0x00, 0x00});
  // The header arrives split. 00 00 and then 00 00 06 make tag 00 with length 6, followed by data
  // 1 2 3 and then 4 5 6.
  pipes.QueueRead("T1", {0x00, 0x00, 0x06, 1, 2, 3});
  pipes.QueueRead("T1", {4, 5, 6});
  pipes.QueueRead("T1", {0x00, 0x00, 0x00, 0x00, 0x02, 9, 8});
  ASSERT_TRUE(ForwardDeviceControl(end, 0x4D004, out, 4, out, 4, &returned));
  // out holds 4, so 1 2 3 4 are copied and returned is 4. 5 and 6 are read and dropped, so the
  // next answer, 9 8, is read from its own header.
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{1, 2, 3, 4}));
  ASSERT_TRUE(ForwardDeviceControl(end, 0x4D004, out, 4, out, 4, &returned));
  EXPECT_EQ(returned, 2u);
  EXPECT_EQ(Bytes(out, out + 2), (Bytes{9, 8}));
  EXPECT_TRUE(pipes.disconnected.empty());
}

TEST_F(Forward, ABrokenOrSilentPipeFailsAndIsShutDown) {
  std::uint8_t out[8] = {};
  std::uint32_t returned = 0;
  struct Case {
    const char* what;
    std::function<void(platform::sim::SimNamedPipe&)> script;
  };
  // Each case fails on the write, on the wait for an answer, or on the answer's bytes running out
  // before its header or announced length.
  const Case cases[] = {
      {"write fails", [](auto& p) { p.failWrites = true; }},
      {"no answer", [](auto&) {}},
      {"end of stream", [](auto& p) { p.QueueOutcome("T1", PipeIo::kEnded); }},
      {"shorter than the header",
       [](auto& p) {
         p.QueueRead("T1", {0xDB, 0x00});
         p.QueueOutcome("T1", PipeIo::kEnded);
       }},
      {"fewer bytes than announced",
       [](auto& p) {
         p.QueueRead("T1", {0xDB, 0x00, 0x00, 0x00, 0x05, 1, 2});
         p.QueueOutcome("T1", PipeIo::kEnded);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::sim::SimNamedPipe fresh(&clock);
    devicelink::GetState().platform.namedPipe = &fresh;
    const platform::OsHandle end = fresh.OpenConnected("T1");
    c.script(fresh);
    EXPECT_FALSE(ForwardDeviceControl(end, 0x4D004, out, 8, out, 8, &returned));
    // Flushed and disconnected; the descriptor is left for DeviceClose to release.
    EXPECT_EQ(std::vector<std::string>(fresh.log.end() - 2, fresh.log.end()),
              (std::vector<std::string>{"flush T1", "disconnect T1"}));
    EXPECT_EQ(fresh.OpenCount(), 1u);
  }
  devicelink::GetState().platform.namedPipe = &pipes;
}

TEST_F(Forward, OtherClassesIssueTheRequestToTheDevice) {
  // The vendor driver answers 42 for this device.
  control.devices["\\\\.\\doraz1"].classAnswer = {0x42};
  const platform::OsHandle device = control.Open("\\\\.\\doraz1", platform::ShareMode::kShared);
  for (std::uint8_t cls : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{255}}) {
    // For classes 0, 1 and 255, the request goes to the device through the vendor driver with its
    // code, input and output size. The driver's one-byte answer is copied back.
    SetClass(cls);
    std::uint8_t in[2] = {7, 8};
    std::uint8_t out[4] = {};
    std::uint32_t returned = 0;
    EXPECT_TRUE(ForwardDeviceControl(device, 0x220010, in, 2, out, 4, &returned));
    EXPECT_EQ(out[0], 0x42);
    EXPECT_EQ(returned, 1u);
    EXPECT_EQ(control.requests.back().code, 0x220010u);
    EXPECT_EQ(control.requests.back().input, (Bytes{7, 8}));
    EXPECT_EQ(control.requests.back().outputSize, 4u);
  }
  // An unknown code is refused without a request, so three requests remain, and no pipe is used at
  // any point.
  EXPECT_FALSE(ForwardDeviceControl(device, 0x123, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(control.requests.size(), 3u);
  EXPECT_TRUE(pipes.log.empty());
}

}  // namespace
}  // namespace dltest
