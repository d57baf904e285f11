// What a host program gets from the C interface beyond the project's own tool: a command is
// never cut short by DeviceExchangeFull, the source of a result (card or library), the
// printed lines routed or silenced, the transports' time limits read and set.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/result_source.h"
#include "devicelink/state.h"
#include "devicelink/status.h"
#include "platform/sim/pcsc.h"
#include "tools/reader_emulator/reader_emulator.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// An extended UPDATE BINARY of 256 data bytes: 00 D6 00 00, Lc 00 01 00, data; 263 bytes.
Bytes ExtendedUpdateBinary() {
  // Lc in the extended form is a zero byte followed by two length bytes, here 0x0100 = 256; four
  // header bytes, three Lc bytes and 256 data bytes make 263, whose low byte is 263 & 0xFF = 7.
  Bytes command = {0x00, 0xD6, 0x00, 0x00, 0x00, 0x01, 0x00};
  for (int i = 0; i < 256; ++i) command.push_back(static_cast<std::uint8_t>(i));
  return command;
}

// A transport routine that records the length it was handed and answers what it is told.
struct Recorder {
  // Static so that the plain function pointer stored in every transport slot can reach them; SetUp
  // clears and resets them because they outlive each test.
  static inline std::vector<std::uint32_t> lengths;
  static inline std::uint32_t answer = 0x9000;
  static inline bool fromCard = true;
  static std::uint32_t Routine(DeviceHandle*, std::uint32_t cmdLen, const std::uint8_t*,
                               std::uint32_t* respLen, std::span<std::uint8_t>) {
    lengths.push_back(cmdLen);
    *respLen = 0;
    // With fromCard the value goes through devicelink::FromCard, and the tests below expect
    // DeviceLastResultSource to report the card only then; without it the same number is reported
    // as the library's.
    return fromCard ? devicelink::FromCard(answer) : answer;
  }
};

class HostInterface : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset first so that the transport slots filled below replace defaults rather than a previous
    // test's choices.
    devicelink::ResetState();
    Recorder::lengths.clear();
    Recorder::answer = 0x9000;
    Recorder::fromCard = true;
    auto& t = devicelink::GetState().transports;
    // All thirteen transport slots point at the recorder, so whichever kind a handle names, the
    // call lands in Recorder::Routine and its length is recorded.
    for (devicelink::ExchangeFn* fn :
         {&t.vendorFileExchange, &t.serialShortExchange, &t.vendorBlockExchange, &t.scsiExchange,
          &t.hidFeatureExchange, &t.hidFixedAddressExchange, &t.vendorControlExchange,
          &t.vendorRestartExchange, &t.serialLongExchange, &t.hidRecordAddressExchange,
          &t.tcpEnvelopedExchange, &t.pcscExchange, &t.tcpPlainExchange}) {
      *fn = &Recorder::Routine;
    }
  }
  // Resetting leaves no recorder routine installed for tests in other fixtures.
  void TearDown() override { devicelink::ResetState(); }

  // Sends a zero-filled command of the given length on a fresh handle of the given kind through
  // DeviceExchangeFull; the recorder writes no answer bytes, so the 16-byte buffer only has to
  // exist.
  std::uint32_t Full(std::uint8_t kind, std::uint32_t length) {
    DeviceHandle handle;
    handle.kind = kind;
    handle.osHandle = 3;  // the long-frame routine wants a port; the recorder never uses it
    const Bytes command(length, 0x00);
    std::uint32_t respLen = 0;
    std::uint8_t resp[16];
    return DeviceExchangeFull(&handle, length, command.data(), &respLen, resp, sizeof resp);
  }
};

TEST_F(HostInterface, DeviceExchangeFullCarriesACommandWholeOrRefusesItBeforeSending) {
  struct Case {
    std::uint8_t kind;
    std::uint32_t longest;
  };
  // The longest command each kind accepts: 255 for most, 510 for mass storage, 512 for the long
  // serial frame and 65544 for PC/SC.
  const Case cases[] = {
      {kKindVendorFile, 255},  {kKindSerialShort, 255},      {kKindVendorBlock, 255},
      {kKindMassStorage, 510}, {kKindHidFeature, 255},       {kKindHidFixedAddress, 255},
      {kKindVendorControl, 255}, {kKindVendorRestart, 255},  {kKindSerialLong, 512},
      {kKindHidRecordAddress, 255}, {kKindNetworkEnveloped, 255},
      {kKindPcsc, 65544},      {kKindNetworkPlain, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    Recorder::lengths.clear();
    // At the limit the command reaches the transport once, with its full length and not cut to a
    // byte.
    EXPECT_EQ(Full(c.kind, c.longest), 0x9000u);
    EXPECT_EQ(Recorder::lengths, std::vector<std::uint32_t>{c.longest});
    EXPECT_EQ(Full(c.kind, c.longest + 1), devicelink::kStatusCommandTooLong);
    EXPECT_EQ(DeviceLastResultSource(), DEVICELINK_SOURCE_LIBRARY);
    // Still one recorded call: the command one byte too long was refused before any transport was
    // called.
    EXPECT_EQ(Recorder::lengths.size(), 1u) << "the refused command reached the transport";
  }
}

TEST_F(HostInterface, DeviceExchangeStillHandsKindsAbove2TheLowByteOfTheLength) {
  const Bytes command = ExtendedUpdateBinary();
  DeviceHandle handle;
  handle.kind = kKindNetworkEnveloped;
  std::uint8_t respLen = 0;
  std::uint8_t resp[16];
  EXPECT_EQ(DeviceExchange(&handle, static_cast<std::uint32_t>(command.size()), command.data(),
                           &respLen, resp, sizeof resp),
            0x9000u);
  // The old entry point's length byte leaves 263 & 0xFF = 7 for this kind, where
  // DeviceExchangeFull refuses the same command.
  EXPECT_EQ(Recorder::lengths, std::vector<std::uint32_t>{263 & 0xFF});
}

TEST_F(HostInterface, TheSourceOfAResultIsTheCardOnlyWhenTheTransportPassedItsAnswerOn) {
  struct Case {
    const char* what;
    std::uint8_t kind;
    std::uint32_t answer;
    bool fromCard;
    std::uint32_t result;
    int source;
  };
  // 0x6FF0 appears twice with different sources, so the number alone does not tell who produced
  // it. No transport serves kKindNone, so the library answers 0xFFFF although the recorder is set
  // to return the card's 9000.
  const Case cases[] = {
      {"a card's 6F F0", kKindNetworkPlain, 0x6FF0, true, 0x6FF0, DEVICELINK_SOURCE_CARD},
      {"the library's 0x6FF0", kKindNetworkPlain, 0x6FF0, false, 0x6FF0, DEVICELINK_SOURCE_LIBRARY},
      {"a card's 6A 86", kKindSerialLong, 0x6A86, true, 0x6A86, DEVICELINK_SOURCE_CARD},
      {"a PC/SC code", kKindPcsc, 0x80100069, false, 0x80100069, DEVICELINK_SOURCE_LIBRARY},
      {"no transport", kKindNone, 0x9000, true, 0xFFFF, DEVICELINK_SOURCE_LIBRARY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder::answer = c.answer;
    Recorder::fromCard = c.fromCard;
    EXPECT_EQ(Full(c.kind, 5), c.result);
    EXPECT_EQ(DeviceLastResultSource(), c.source);
  }
  // A card's answer seen on the way (a busy answer retried) is not the card's when the
  // transport then ends with a value of its own.
  devicelink::GetState().transports.tcpPlainExchange =
      [](DeviceHandle*, std::uint32_t, const std::uint8_t*, std::uint32_t* respLen,
         std::span<std::uint8_t>) -> std::uint32_t {
    *respLen = 0;
    // The FromCard result is dropped; only the value the transport returns decides the source.
    devicelink::FromCard(0x6FF0);
    return devicelink::kStatusFailure;
  };
  EXPECT_EQ(Full(kKindNetworkPlain, 5), devicelink::kStatusFailure);
  EXPECT_EQ(DeviceLastResultSource(), DEVICELINK_SOURCE_LIBRARY);
  // Calls that are no exchange leave no source.
  EXPECT_EQ(DeviceOpen("nothing", 0, 0), kInvalidDeviceHandle);
  // DeviceOpen is no exchange, so it sets the source to none instead of keeping the library value
  // from just before.
  EXPECT_EQ(DeviceLastResultSource(), DEVICELINK_SOURCE_NONE);
}

TEST_F(HostInterface, PrintedLinesGoToTheHostsHandlerOrNowhere) {
  platform::sim::SimPcsc service;
  service.establishFailure = platform::kPcscNoService;
  // The simulated PC/SC service fails to establish a context, so opening ccid1 fails and prints a
  // line.
  devicelink::GetState().platform.pcsc = &service;
  std::vector<std::string> got;
  DeviceSetLineHandler(
      [](void* context, const char* line) {
        static_cast<std::vector<std::string>*>(context)->push_back(line);
      },
      &got);
  // Stdout is captured over both opens: the first line goes to the handler, the second open, with
  // no handler, prints nowhere, so got holds one line and stdout stays empty.
  testing::internal::CaptureStdout();
  EXPECT_EQ(DeviceOpen("ccid1", 0, 0), kInvalidDeviceHandle);
  DeviceSetLineHandler(nullptr, nullptr);
  EXPECT_EQ(DeviceOpen("ccid1", 0, 0), kInvalidDeviceHandle);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(got, std::vector<std::string>{"Failed SCardEstablishContext\n"});

  // DeviceLineToStdout as handler sends the same line back to standard output.
  DeviceSetLineHandler(&DeviceLineToStdout, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(DeviceOpen("ccid1", 0, 0), kInvalidDeviceHandle);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed SCardEstablishContext\n");
}

TEST_F(HostInterface, TimeLimitsAreReadAndSetPerTransportInMilliseconds) {
  struct Case {
    int limit;
    std::uint32_t defaultMs;
    std::uint32_t* field;
  };
  devicelink::State& s = devicelink::GetState();
  // Each limit id with its default in milliseconds and the state field it maps to; setting 1234
  // must change that field, so get and set are shown to reach the same storage.
  const Case cases[] = {
      {DEVICELINK_LIMIT_SERIAL_PROBE_BYTE, 500, &s.serial.limits.probeByteMs},
      {DEVICELINK_LIMIT_SERIAL_WORK_BYTE, 5000, &s.serial.limits.workByteMs},
      {DEVICELINK_LIMIT_SERIAL_REPEAT_PAUSE, 500, &s.serial.limits.repeatPauseMs},
      {DEVICELINK_LIMIT_SERIAL_RATE_CHANGE, 20, &s.serial.limits.rateChangeMs},
      {DEVICELINK_LIMIT_SERIAL_WAIT_SECOND, 1000, &s.serial.limits.waitSecondMs},
      {DEVICELINK_LIMIT_HID_WRITE_REPORT, 1000, &s.hid.limits.writeReportMs},
      {DEVICELINK_LIMIT_HID_FIXED_ADDRESS_READ, 190000, &s.hid.limits.fixedAddressReadMs},
      {DEVICELINK_LIMIT_HID_RECORD_ADDRESS_READ, 60000, &s.hid.limits.recordAddressReadMs},
      {DEVICELINK_LIMIT_HID_FEATURE_ANSWER, 180000, &s.hid.limits.featureAnswerMs},
      {DEVICELINK_LIMIT_TCP_CONNECT, 21000, &s.tcp.limits.connectMs},
      {DEVICELINK_LIMIT_TCP_ANSWER, 30000, &s.tcp.limits.answerMs},
      {DEVICELINK_LIMIT_PIPE_CONNECT, 5000, &s.pipeService.settings.connectLimitMs},
      {DEVICELINK_LIMIT_PIPE_ANSWER, 5000, &s.pipeService.settings.answerLimitMs},
      {DEVICELINK_LIMIT_PIPE_WRITE, 5000, &s.pipeService.settings.writeLimitMs},
      {DEVICELINK_LIMIT_DRIVER_READ_PAUSE, 100, &s.vendorDriver.limits.legacyReadPauseMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    std::uint32_t ms = 0;
    // ASSERT, so an unknown id stops the case before its value is compared.
    ASSERT_EQ(DeviceGetLimit(c.limit, &ms), 0);
    EXPECT_EQ(ms, c.defaultMs);
    ASSERT_EQ(DeviceSetLimit(c.limit, 1234), 0);
    EXPECT_EQ(*c.field, 1234u);
  }
  std::uint32_t ms = 7;
  // An unknown id returns -1 and leaves the output untouched, here still 7; a null output pointer
  // is refused the same way.
  EXPECT_EQ(DeviceGetLimit(0, &ms), -1);
  EXPECT_EQ(ms, 7u);
  EXPECT_EQ(DeviceSetLimit(99, 1), -1);
  EXPECT_EQ(DeviceGetLimit(DEVICELINK_LIMIT_TCP_ANSWER, nullptr), -1);
}

// Against the emulator's network front, in-process so that the commands that arrived can be
// read back.
class HostInterfaceNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    devicelink::ResetState();
    std::vector<emu::Rule> rules;
    std::string error;
    // Two rules: 80 F0 is answered 6F F0; 80 F1 is answered 90 00, but the front closes the
    // connection during that answer.
    ASSERT_TRUE(emu::ParseRules("80 F0 -> 6F F0\n80 F1 -> 90 00 ; fault=close\n", &rules, &error))
        << error;
    engine_ = std::make_unique<emu::Engine>(emu::Card(std::string(emu::kPlainIdentity), rules));
    front_ = std::make_unique<emu::TcpFront>(*engine_, emu::TcpForm::kEnvelope);
    ASSERT_TRUE(front_->Start(&error)) << error;
    // A 2000 ms answer limit instead of the 30000 default bounds how long a test can wait on the
    // reader.
    ASSERT_EQ(DeviceSetLimit(DEVICELINK_LIMIT_TCP_ANSWER, 2000), 0);
    // The port is the one the in-process front listens on.
    handle_ = DeviceOpen("IP127.0.0.1", front_->Port(), 0);
    ASSERT_TRUE(IsValidHandle(handle_));
  }
  void TearDown() override {
    if (IsValidHandle(handle_)) DeviceClose(handle_);
    front_.reset();
    devicelink::ResetState();
  }

  std::uint32_t Full(const Bytes& command, Bytes* data = nullptr) {
    std::uint32_t respLen = 0;
    std::uint8_t resp[600];
    const std::uint32_t result = DeviceExchangeFull(
        handle_, static_cast<std::uint32_t>(command.size()), command.data(), &respLen, resp, sizeof resp);
    // Copies at most the buffer's 600 bytes even if respLen claims more.
    if (data != nullptr) data->assign(resp, resp + std::min<std::uint32_t>(respLen, sizeof resp));
    return result;
  }

  std::unique_ptr<emu::Engine> engine_;
  std::unique_ptr<emu::TcpFront> front_;
  DeviceHandle* handle_ = kInvalidDeviceHandle;
};

TEST_F(HostInterfaceNetwork, A263ByteCommandIsRefusedAndNothingReachesTheReader) {
  // 263 bytes exceed the 255 that the enveloped network kind accepts, so the library refuses the
  // command.
  EXPECT_EQ(Full(ExtendedUpdateBinary()), devicelink::kStatusCommandTooLong);
  EXPECT_EQ(DeviceLastResultSource(), DEVICELINK_SOURCE_LIBRARY);
  // The connection is still in step: the next command is answered.
  Bytes data;
  EXPECT_EQ(Full({0x00, 0xB0, 0x00, 0x00, 0x04}, &data), 0x9000u);
  EXPECT_EQ(data, (Bytes{0, 1, 2, 3}));
  // The engine saw only the READ BINARY: the refused command never went on the wire, which is why
  // the connection stays in step.
  EXPECT_EQ(engine_->Commands(), std::vector<emu::Bytes>{(emu::Bytes{0x00, 0xB0, 0x00, 0x00, 0x04})});
}

TEST_F(HostInterfaceNetwork, TheSameValueFromTheCardAndFromTheLibraryIsToldApart) {
  EXPECT_EQ(Full({0x80, 0xF0, 0x00, 0x00, 0x00}), 0x6FF0u);
  EXPECT_EQ(DeviceLastResultSource(), DEVICELINK_SOURCE_CARD);
  // The reader closes the connection in the middle of its answer: the library's 0x6FF0.
  EXPECT_EQ(Full({0x80, 0xF1, 0x00, 0x00, 0x00}), 0x6FF0u);
  EXPECT_EQ(DeviceLastResultSource(), DEVICELINK_SOURCE_LIBRARY);
}

}  // namespace
