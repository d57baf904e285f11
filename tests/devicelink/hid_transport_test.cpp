// The HID transport end to end through DeviceOpen / DeviceExchange / DeviceClose, over
// simulated HID devices with a virtual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/hid.h"
#include "devicelink/state.h"
#include "devicelink/status.h"
#include "devicelink/trace.h"
#include "platform/sim/byte_stream.h"
#include "platform/sim/hid.h"
#include "platform/sim/os_version.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::sim::SimHidDevice;

constexpr std::uint16_t kFeaturePid = 0x0101;  // kind 5
constexpr std::uint16_t kFixedPid = 0x0701;    // kind 6
constexpr std::uint16_t kRecordPid = 0x0A01;   // kind 11

SimHidDevice Reader(std::uint16_t product) {
  SimHidDevice d;
  d.productId = product;
  return d;
}

Bytes Report(std::uint8_t control, const Bytes& data, std::size_t length = 65) {
  Bytes r(length, 0);
  r[2] = control;
  r[3] = static_cast<std::uint8_t>(data.size());
  std::copy(data.begin(), data.end(), r.begin() + 4);
  return r;
}

Bytes Sequence(std::size_t n, std::uint8_t first = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

class HidTest : public ::testing::Test {
 protected:
  void SetUp() override { UseDevices(hid); }
  // Starts DeviceLink afresh on `devices` (and their clock) with the fixture's other facilities.
  void UseDevices(platform::sim::SimHidDevices& devices) {
    devicelink::ResetState();
    auto& f = devicelink::GetState().platform;
    f.hid = &devices;
    f.clock = &devices.clock;
    f.byteStream = &stream;
    f.osVersion = &os;
  }
  void TearDown() override {
    for (DeviceHandle* h : open_) DeviceClose(h);
    devicelink::ResetState();
  }

  DeviceHandle* Open(const char* name) {
    DeviceHandle* h = DeviceOpen(name, 0, 0);
    if (IsValidHandle(h)) open_.push_back(h);
    return h;
  }
  DeviceHandle* OpenReader(std::uint16_t product) {
    device = hid.Add(Reader(product));
    DeviceHandle* h = Open("hid1");
    EXPECT_TRUE(IsValidHandle(h));
    return h;
  }
  SimHidDevice& Dev() { return hid.At(device); }
  std::string PathOf(DeviceHandle* h) { return hid.opened.at(h->osHandle).path; }

  struct Result {
    std::uint32_t status;
    Bytes data;
  };
  Result Exchange(DeviceHandle* h, const Bytes& cmd, std::size_t capacity = 1024) {
    std::uint8_t len = 0;
    Bytes resp(capacity);
    const std::uint32_t status =
        DeviceExchange(h, static_cast<std::uint32_t>(cmd.size()), cmd.data(), &len, resp.data(), resp.size());
    resp.resize(status == devicelink::kStatusSuccess ? len : 0);
    return {status, resp};
  }

  platform::sim::SimHidDevices hid;
  platform::sim::SimByteStream stream;
  platform::sim::SimOsVersion os;
  int device = -1;
  std::vector<DeviceHandle*> open_;
};

// ---- open and numbering ------------------------------------------------------------------

TEST_F(HidTest, ReadersKeepTheirNumbersAcrossUnplugAndReplug) {
  const int first = hid.Add(Reader(kRecordPid));
  const int second = hid.Add(Reader(kFixedPid));
  DeviceHandle* h1 = Open("hid1");
  DeviceHandle* h2 = Open("hid2");
  ASSERT_TRUE(IsValidHandle(h1) && IsValidHandle(h2));
  EXPECT_EQ(hid.opened.at(h1->osHandle).device, first);
  EXPECT_EQ(hid.opened.at(h2->osHandle).device, second);

  hid.Unplug(first);
  DeviceHandle* again2 = Open("hid2");
  ASSERT_TRUE(IsValidHandle(again2));
  EXPECT_EQ(hid.opened.at(again2->osHandle).device, second);
  EXPECT_EQ(DeviceOpen("hid1", 0, 0), kInvalidDeviceHandle);

  hid.Replug(first);
  DeviceHandle* again1 = Open("hid1");
  ASSERT_TRUE(IsValidHandle(again1));
  EXPECT_EQ(hid.opened.at(again1->osHandle).device, first);

  // A reader plugged in while the first is away takes its free number; the first, back
  // again, then gets the next free one.
  hid.Unplug(first);
  const int third = hid.Add(Reader(kFeaturePid));
  DeviceHandle* h3 = Open("hid1");
  ASSERT_TRUE(IsValidHandle(h3));
  EXPECT_EQ(hid.opened.at(h3->osHandle).device, third);
  hid.Replug(first);
  DeviceHandle* h4 = Open("hid3");
  ASSERT_TRUE(IsValidHandle(h4));
  EXPECT_EQ(hid.opened.at(h4->osHandle).device, first);
}

TEST_F(HidTest, NamesAndDeviceNumbers) {
  hid.Add(Reader(kRecordPid));
  for (const char* bad : {"hid", "hid0", "hid10", "hid256", "hid258", "hidx1", "hid2", ""}) {
    EXPECT_EQ(DeviceOpen(bad, 0, 0), kInvalidDeviceHandle) << bad;
  }
  // Numbers wrap at 256: hid257 and hid513 are slot 1.
  for (const char* good : {"HID1", "hid1", "Hid01", "hid1x", "hid257", "hid513", "hid10000000000000000000001"}) {
    DeviceHandle* h = Open(good);
    ASSERT_TRUE(IsValidHandle(h)) << good;
    EXPECT_EQ(h->deviceNumber, 1) << good;
  }
}

// An open whose number is above 9 fails, but only after it has numbered the readers present;
// an open of number 0 fails before looking.
TEST_F(HidTest, OpensAboveNineStillNumberTheReadersPresent) {
  for (const char* first : {"hid10", "hid0"}) {
    hid = {};
    devicelink::GetState().hid.slots = {};
    const int a = hid.Add(Reader(kRecordPid));
    const int b = hid.Add(Reader(kFixedPid));
    EXPECT_EQ(DeviceOpen(first, 0, 0), kInvalidDeviceHandle) << first;
    hid.Unplug(a);
    // Numbered by hid10, b keeps number 2; unnumbered, b is the only reader and takes 1.
    const char* bNumber = std::string(first) == "hid10" ? "hid2" : "hid1";
    const char* free = std::string(first) == "hid10" ? "hid1" : "hid2";
    DeviceHandle* hb = Open(bNumber);
    ASSERT_TRUE(IsValidHandle(hb)) << first;
    EXPECT_EQ(hid.opened.at(hb->osHandle).device, b) << first;
    EXPECT_EQ(DeviceOpen(free, 0, 0), kInvalidDeviceHandle) << first;
  }
}

TEST_F(HidTest, OnlyReadersOfTheVendorAreNumbered) {
  SimHidDevice keyboard = Reader(kRecordPid);
  keyboard.usagePage = 0x01;
  keyboard.usage = 0x06;
  SimHidDevice mouse = keyboard;
  mouse.usage = 0x02;
  SimHidDevice otherVendor = Reader(kRecordPid);
  otherVendor.vendorId = 0x1234;
  otherVendor.path = "\\\\?\\hid#vid_163c&pid_0a01#fake#";  // the path claims the vendor
  SimHidDevice pathWithoutVendor = Reader(kRecordPid);
  pathWithoutVendor.path = "\\\\?\\hid#other#";
  SimHidDevice longPath = Reader(kRecordPid);
  longPath.path = "\\\\?\\hid#vid_163c&pid_0a01#" + std::string(110, 'x') + "#";
  ASSERT_GT(longPath.path.size(), 127u);
  for (const auto& d : {keyboard, mouse, otherVendor, pathWithoutVendor, longPath}) hid.Add(d);
  const int reader = hid.Add(Reader(kRecordPid));

  DeviceHandle* h = Open("hid1");
  ASSERT_TRUE(IsValidHandle(h));
  EXPECT_EQ(hid.opened.at(h->osHandle).device, reader);
  EXPECT_EQ(DeviceOpen("hid2", 0, 0), kInvalidDeviceHandle);
}

TEST_F(HidTest, ProductChoosesKindTargetAndOpenMode) {
  struct Case {
    std::uint16_t product;
    std::uint8_t kind;
    std::uint8_t target;
    platform::HidOpenMode mode;
  };
  const Case cases[] = {{kFeaturePid, kKindHidFeature, 0x13, platform::HidOpenMode::kPlain},
                        {kFixedPid, kKindHidFixedAddress, 0x13, platform::HidOpenMode::kTimed},
                        {kRecordPid, kKindHidRecordAddress, 0x12, platform::HidOpenMode::kTimed}};
  for (const Case& c : cases) {
    hid = {};
    DeviceHandle* h = OpenReader(c.product);
    ASSERT_TRUE(IsValidHandle(h));
    EXPECT_EQ(h->kind, c.kind);
    EXPECT_EQ(h->target, c.target);
    EXPECT_EQ(hid.opened.at(h->osHandle).mode, c.mode);
    // Slot paths are kept upper-cased and opened as such.
    EXPECT_EQ(PathOf(h).find("vid_"), std::string::npos);
  }
}

TEST_F(HidTest, OpenFailsWithoutReaderOrWhenTheDeviceRefuses) {
  EXPECT_EQ(DeviceOpen("hid1", 0, 0), kInvalidDeviceHandle);
  SimHidDevice refusing = Reader(kRecordPid);
  refusing.openRefused = true;
  hid.Add(refusing);
  EXPECT_EQ(DeviceOpen("hid1", 0, 0), kInvalidDeviceHandle);
}

TEST_F(HidTest, CloseReleasesTheDeviceHandle) {
  hid.Add(Reader(kRecordPid));
  DeviceHandle* h = DeviceOpen("hid1", 0, 0);
  ASSERT_TRUE(IsValidHandle(h));
  const platform::OsHandle osHandle = h->osHandle;
  DeviceClose(h);
  ASSERT_FALSE(stream.calls.empty());
  EXPECT_EQ(stream.calls.back().op, platform::sim::SimByteStream::Op::kClose);
  EXPECT_EQ(stream.calls.back().handle, osHandle);
}

// ---- writing -----------------------------------------------------------------------------

TEST_F(HidTest, CommandsAreSplitIntoNumberedChunks) {
  struct Case {
    std::size_t length;
    std::vector<std::uint8_t> controls;
    std::vector<std::uint8_t> sizes;
  };
  const Case cases[] = {{130, {0x20, 0x61, 0x02}, {61, 61, 8}},
                        {61, {0x00}, {61}},
                        {62, {0x20, 0x41}, {61, 1}},
                        {0, {0x00}, {0}}};
  for (std::uint16_t product : {kFeaturePid, kFixedPid, kRecordPid}) {
    for (const Case& c : cases) {
      hid = {};
      DeviceHandle* h = OpenReader(product);
      DeviceSelectTarget(h, 0x05);
      Dev().answer = [](const Bytes&) { return Bytes{0x90, 0x00}; };
      const Bytes cmd = Sequence(c.length, 1);
      EXPECT_EQ(Exchange(h, cmd).status, devicelink::kStatusSuccess);

      const auto& sent = Dev().received;
      ASSERT_EQ(sent.size(), c.controls.size()) << product << " " << c.length;
      Bytes joined;
      for (std::size_t i = 0; i < sent.size(); ++i) {
        ASSERT_EQ(sent[i].size(), 65u);
        EXPECT_EQ(sent[i][0], 0x00);
        EXPECT_EQ(sent[i][1], product == kFixedPid ? 0x12 : 0x05) << "address byte";
        EXPECT_EQ(sent[i][2], c.controls[i]) << product << " " << c.length << " chunk " << i;
        EXPECT_EQ(sent[i][3], c.sizes[i]);
        joined.insert(joined.end(), sent[i].begin() + 4, sent[i].begin() + 4 + sent[i][3]);
        EXPECT_TRUE(std::all_of(sent[i].begin() + 4 + sent[i][3], sent[i].end(),
                                [](std::uint8_t b) { return b == 0; }));
      }
      EXPECT_EQ(joined, cmd);
    }
  }
}

// ---- answers -----------------------------------------------------------------------------

TEST_F(HidTest, BusyReportsAreDroppedAndTheStatusWordSplitOff) {
  for (std::uint16_t product : {kFeaturePid, kFixedPid, kRecordPid}) {
    hid = {};
    DeviceHandle* h = OpenReader(product);
    Dev().reports = {Report(0xC3, {}), Report(0x00, {0x01, 0x02, 0x90, 0x00})};
    const Result r = Exchange(h, {0x00, 0x84, 0x00, 0x00, 0x08});
    EXPECT_EQ(r.status, 0x9000u) << product;
    EXPECT_EQ(r.data, (Bytes{0x01, 0x02})) << product;

    Dev().reports = {Report(0x00, {0x6A, 0x82})};
    const Result refused = Exchange(h, {0x00, 0xA4});
    EXPECT_EQ(refused.status, 0x6A82u) << product;
  }
}

TEST_F(HidTest, LongAnswersAreJoinedFromTheirChunks) {
  Bytes answer = Sequence(150, 7);
  answer.push_back(0x90);
  answer.push_back(0x00);
  for (std::uint16_t product : {kFeaturePid, kFixedPid, kRecordPid}) {
    hid = {};
    DeviceHandle* h = OpenReader(product);
    Dev().busyBeforeAnswer = 2;
    Dev().answer = [&](const Bytes&) { return answer; };
    const Result r = Exchange(h, {0x00, 0xB0, 0x00, 0x00, 0x00});
    EXPECT_EQ(r.status, 0x9000u) << product;
    EXPECT_EQ(r.data, Sequence(150, 7)) << product;
  }
}

TEST_F(HidTest, RecordAddressAnswerEndsAtAShortChunk) {
  DeviceHandle* h = OpenReader(kRecordPid);
  Bytes chunk = Sequence(18, 1);
  chunk.push_back(0x90);
  chunk.push_back(0x00);
  const Bytes next = Report(0x01, {0x55, 0x90, 0x00});
  Dev().reports = {Report(0x20, chunk), next};
  const Result r = Exchange(h, {0x00, 0x84});
  EXPECT_EQ(r.status, 0x9000u);
  EXPECT_EQ(DeviceLastResultSource(), DEVICELINK_SOURCE_CARD);
  EXPECT_EQ(r.data, Sequence(18, 1));
  ASSERT_EQ(Dev().reports.size(), 1u) << "the next report is left for the next exchange";
}

TEST_F(HidTest, ChunksJoinInArrivalOrderWhateverTheirSequenceNumbers) {
  for (std::uint16_t product : {kFixedPid, kRecordPid}) {
    hid = {};
    DeviceHandle* h = OpenReader(product);
    Bytes tail = Sequence(5, 100);
    tail.push_back(0x90);
    tail.push_back(0x00);
    Dev().reports = {Report(0x27, Sequence(61, 1)), Report(0x00, tail)};
    const Result r = Exchange(h, {0x00, 0x84});
    Bytes expected = Sequence(61, 1);
    const Bytes more = Sequence(5, 100);
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(r.status, 0x9000u) << product;
    EXPECT_EQ(r.data, expected) << product;
  }
}

TEST_F(HidTest, AnswerShorterThanTheStatusWord) {
  // One data byte, and a report of 65 zero bytes: a single chunk of no data at all (which
  // must not reach a copy into a buffer that does not exist yet).
  for (const Bytes& only : {Report(0x00, {0x90}), Bytes(65, 0x00)}) {
    for (std::uint16_t product : {kFeaturePid, kFixedPid, kRecordPid}) {
      hid = {};
      DeviceHandle* h = OpenReader(product);
      Dev().reports = {only};
      EXPECT_EQ(Exchange(h, {0x00}).status, devicelink::kStatusHidShortAnswer) << product;
    }
  }
}

// Kind 6 puts chunk k at k × (L − 4): a chunk that announces another one but is not full
// would leave a gap of bytes that never arrived, and the status word would be made up.
TEST_F(HidTest, FixedAddressAnswerWithAGapFails) {
  DeviceHandle* h = OpenReader(kFixedPid);
  Dev().reports = {Report(0x20, Sequence(20, 1)), Report(0x61, Sequence(61)),
                   Report(0x02, {0x55, 0x90, 0x00})};
  EXPECT_EQ(Exchange(h, {0x00, 0x84}).status, devicelink::kStatusHidAnswerGap);
  EXPECT_TRUE(Dev().reports.empty()) << "the rest of the answer is read from the reader";

  Bytes full = Sequence(61, 1);
  Dev().reports = {Report(0x20, full), Report(0x41, {0x90, 0x00})};
  const Result r = Exchange(h, {0x00, 0x84});
  EXPECT_EQ(r.status, 0x9000u);
  EXPECT_EQ(r.data, full);
}

TEST_F(HidTest, AnswerLongerThanTheCallersBufferIsRefusedWithoutOverflow) {
  Bytes answer = Sequence(100, 1);
  answer.push_back(0x90);
  answer.push_back(0x00);
  for (std::uint16_t product : {kFeaturePid, kFixedPid, kRecordPid}) {
    hid = {};
    DeviceHandle* h = OpenReader(product);
    Dev().answer = [&](const Bytes&) { return answer; };
    // 64 usable bytes inside a larger block whose tail must stay untouched.
    Bytes block(128, 0xEE);
    std::uint8_t len = 0;
    const std::uint8_t cmd[] = {0x00, 0xB0};
    EXPECT_EQ(DeviceExchange(h, 2, cmd, &len, block.data(), 64), devicelink::kStatusResponseTooLarge)
        << product;
    EXPECT_TRUE(std::all_of(block.begin() + 64, block.end(), [](std::uint8_t b) { return b == 0xEE; }));
    // The rest of the answer was taken from the reader: the next exchange starts clean.
    EXPECT_TRUE(Dev().reports.empty()) << product;
    const Result next = Exchange(h, {0x00, 0xB0}, 100);
    EXPECT_EQ(next.status, 0x9000u) << product;
    EXPECT_EQ(next.data, Sequence(100, 1));
  }
}

// ---- failures of the interrupt kinds -------------------------------------------------------

TEST_F(HidTest, InterruptKindFailures) {
  struct Case {
    const char* what;
    std::uint16_t product;
    std::function<void(SimHidDevice&)> arrange;
    std::size_t cmdLen;
    std::uint32_t status;
    std::size_t reportsReceived;
  };
  const auto answerOk = [](SimHidDevice& d) { d.answer = [](const Bytes&) { return Bytes{0x90, 0x00}; }; };
  const Case cases[] = {
      {"kind 6 write refused", kFixedPid, [](SimHidDevice& d) { d.refuseWrites = 1; }, 5, 0x6FF1, 0},
      {"kind 6 refused first chunk, rest sent", kFixedPid,
       [&](SimHidDevice& d) { answerOk(d); d.refuseWrites = 1; }, 130, 0x6FF1, 2},
      {"kind 6 write stalls: the message stops at once", kFixedPid,
       [](SimHidDevice& d) { d.stallWrites = 1; }, 130, 0x6FF1, 0},
      {"kind 11 rewrites once", kRecordPid, [&](SimHidDevice& d) { answerOk(d); d.refuseWrites = 1; }, 5,
       0x9000, 1},
      {"kind 11 refused twice", kRecordPid, [](SimHidDevice& d) { d.refuseWrites = 2; }, 5, 0x6FF1, 0},
      {"kind 6 no answer", kFixedPid, [](SimHidDevice&) {}, 5, 0x6FF2, 1},
      {"kind 11 no answer", kRecordPid, [](SimHidDevice&) {}, 5, 0x6FF2, 1},
      {"kind 11 read refused", kRecordPid, [&](SimHidDevice& d) { answerOk(d); d.refuseReads = 1; }, 5,
       0x6FF2, 1},
      {"kind 6 capabilities unavailable", kFixedPid, [](SimHidDevice& d) { d.capsUnavailable = true; }, 5,
       0xFFF1, 0},
      {"kind 11 report length unusable", kRecordPid, [](SimHidDevice& d) { d.inputReportLength = 4; }, 5,
       0xFFF1, 0},
  };
  for (const Case& c : cases) {
    hid = {};
    DeviceHandle* h = OpenReader(c.product);
    c.arrange(Dev());
    EXPECT_EQ(Exchange(h, Sequence(c.cmdLen)).status, c.status) << c.what;
    EXPECT_EQ(Dev().received.size(), c.reportsReceived) << c.what;
  }
}

TEST_F(HidTest, InterruptKindsUseTheirTimeLimits) {
  DeviceHandle* h6 = OpenReader(kFixedPid);
  EXPECT_EQ(Exchange(h6, {0x00}).status, 0x6FF2u);
  EXPECT_EQ(hid.writeLimits, (std::vector<std::uint32_t>{1000}));
  EXPECT_EQ(hid.readLimits, (std::vector<std::uint32_t>{190000}));

  hid = {};
  auto& limits = devicelink::GetState().hid.limits;
  limits.recordAddressReadMs = 7;
  limits.writeReportMs = 3;
  limits.rewritePauseMs = 2;
  DeviceHandle* h11 = OpenReader(kRecordPid);
  Dev().refuseWrites = 1;
  EXPECT_EQ(Exchange(h11, {0x00}).status, 0x6FF2u);
  EXPECT_EQ(hid.writeLimits, (std::vector<std::uint32_t>{3, 3}));
  EXPECT_EQ(hid.clock.pauses, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(hid.readLimits, (std::vector<std::uint32_t>{7}));
}

// A reader that only says "busy", or announces chunks for ever, gets one read time limit and
// no more: busy reports do not restart the wait, and draining an answer that already failed
// is bounded the same way.
TEST_F(HidTest, BusyOrEndlessReadersEndAtTheReadLimit) {
  struct Case {
    const char* what;
    std::uint16_t product;
    Bytes idle;
    std::size_t capacity;
    std::uint32_t status;
    std::uint64_t limitMs;
  };
  const Case cases[] = {
      {"kind 6 busy for ever", kFixedPid, Report(0xC3, {}), 1024, 0x6FF2, 190000},
      {"kind 11 busy for ever", kRecordPid, Report(0xC3, {}), 1024, 0x6FF2, 60000},
      {"kind 6 chunks for ever", kFixedPid, Report(0x20, Sequence(61)), 100, 0xFFFB, 190000},
      {"kind 11 chunks for ever", kRecordPid, Report(0x20, Sequence(61)), 100, 0xFFFB, 60000},
  };
  for (const Case& c : cases) {
    hid = {};
    DeviceHandle* h = OpenReader(c.product);
    Dev().idleReport = c.idle;
    Dev().inputReportMs = 1000;
    const std::uint64_t start = hid.clock.now;
    EXPECT_EQ(Exchange(h, {0x00}, c.capacity).status, c.status) << c.what;
    const std::uint64_t took = hid.clock.now - start;
    EXPECT_GE(took, c.limitMs) << c.what;
    // Each report takes 1 s here: busy reports end the wait at the limit, a drain begins
    // once the answer is too large (after two chunks) and gets one limit.
    EXPECT_LE(took, c.limitMs + 3000) << c.what;
  }
}

// ---- failures of the feature kind ----------------------------------------------------------

TEST_F(HidTest, FeatureKindFailures) {
  DeviceHandle* h = OpenReader(kFeaturePid);
  Dev().capsUnavailable = true;
  EXPECT_EQ(Exchange(h, {0x00}).status, 0xFFF1u);
  Dev().capsUnavailable = false;

  Dev().refuseSetFeature = 1;
  EXPECT_EQ(Exchange(h, Sequence(130)).status, 0xFFF4u);
  EXPECT_TRUE(Dev().received.empty()) << "a refused chunk ends the message";
}

TEST_F(HidTest, FeatureAnswerAllowsThirteenRefusalsWithPausesBetween) {
  DeviceHandle* h = OpenReader(kFeaturePid);
  // Two of the refusals fall between the chunks of one answer: the allowance is per answer.
  Bytes answer = Sequence(70, 1);
  answer.push_back(0x90);
  answer.push_back(0x00);
  const auto reports = platform::sim::SimHidDevices::ChunkAnswer(answer, 65);
  Dev().refuseGetFeature = 11;
  Dev().reports = {reports[0]};
  Dev().answer = nullptr;
  std::uint8_t len = 0;
  Bytes resp(1024);
  const std::uint8_t cmd[] = {0x00, 0xB0};
  // After the first chunk nothing is queued: every further request is refused.
  EXPECT_EQ(DeviceExchange(h, 2, cmd, &len, resp.data(), resp.size()), 0xFFF5u);
  // 11 refusals before the first chunk, 2 more allowed after it, the 14th ends the answer.
  EXPECT_EQ(hid.clock.pauses.size(), 12u);
  for (std::uint32_t s : hid.clock.pauses) EXPECT_EQ(s, 5000u);

  hid.clock.pauses.clear();
  Dev().received.clear();
  Dev().refuseGetFeature = 13;
  Dev().answer = [&](const Bytes&) { return answer; };
  const Result r = Exchange(h, {0x00, 0xB0});
  EXPECT_EQ(r.status, 0x9000u);
  EXPECT_EQ(r.data, Sequence(70, 1));
  EXPECT_EQ(hid.clock.pauses.size(), 12u) << "no pause before the first retry";
}

// A reader unplugged in the middle of an answer fails it at once: the retries with their 5 s
// pauses are for a reader that refuses a request, not for one that is gone.
TEST_F(HidTest, FeatureAnswerOfAnUnpluggedReaderFailsAtOnce) {
  DeviceHandle* h = OpenReader(kFeaturePid);
  Dev().answer = nullptr;
  Dev().reports = {Report(0xC3, {})};
  Dev().unplugAfterRequests = 2;  // the command, then one busy report
  const std::uint64_t start = hid.clock.now;
  EXPECT_EQ(Exchange(h, {0x00, 0xB0}).status, 0xFFF5u);
  EXPECT_EQ(hid.clock.pauses, std::vector<std::uint32_t>{10});  // the busy pause alone
  EXPECT_LE(hid.clock.now - start, 10u);
}

// The report and record kinds: a reader gone while the command is written is not written to
// again after the rewrite pause, and one gone while the answer is awaited is not waited for.
TEST_F(HidTest, InterruptKindsOfAnUnpluggedReaderFailAtOnce) {
  for (const std::uint16_t product : {kFixedPid, kRecordPid}) {
    SCOPED_TRACE(product);
    for (const int requests : {0, 1}) {
      SCOPED_TRACE(requests);
      platform::sim::SimHidDevices devices;
      UseDevices(devices);
      const int id = devices.Add(Reader(product));
      DeviceHandle* h = DeviceOpen("hid1", 0, 0);
      ASSERT_TRUE(IsValidHandle(h));
      devices.At(id).unplugAfterRequests = requests;  // during the write, or before the answer
      std::uint8_t len = 0;
      Bytes resp(64);
      const std::uint8_t cmd[] = {0x00, 0xB0};
      const std::uint32_t status = DeviceExchange(h, 2, cmd, &len, resp.data(), resp.size());
      EXPECT_EQ(status, requests == 0 ? 0x6FF1u : 0x6FF2u);
      EXPECT_TRUE(devices.clock.pauses.empty());
      EXPECT_EQ(devices.clock.now, 0u);
      DeviceClose(h);
    }
  }
}

// A report that announces more data than it holds gives only what it holds.
TEST_F(HidTest, AChunkLongerThanItsReportIsCutToTheReport) {
  DeviceHandle* h = OpenReader(kFeaturePid);
  Dev().answer = nullptr;
  Bytes data = Sequence(59, 1);
  data.push_back(0x90);
  data.push_back(0x00);
  Bytes report = Report(0x00, data);
  report[3] = 0xFF;  // announces 255 bytes in a report that holds 61
  Dev().reports = {report};
  const Result r = Exchange(h, {0x00, 0xB0});
  EXPECT_EQ(r.status, 0x9000u);
  EXPECT_EQ(r.data, Sequence(59, 1));
}

// Busy feature reports are polled again after a pause, not in a tight loop.
TEST_F(HidTest, FeatureKindPausesBetweenBusyPolls) {
  DeviceHandle* h = OpenReader(kFeaturePid);
  devicelink::GetState().hid.limits.featureBusyPauseMs = 7;
  Dev().reports = {Report(0xC3, {}), Report(0xC3, {}), Report(0x00, {0x90, 0x00})};
  EXPECT_EQ(Exchange(h, {0x00}).status, 0x9000u);
  EXPECT_EQ(hid.clock.pauses, (std::vector<std::uint32_t>{7, 7}));
}

// A limit ignored would keep the reader busy for ever: after far more requests than the limit
// allows the device goes away, so that such a regression fails at once instead of hanging.
TEST_F(HidTest, FeatureAnswerEndsAfterItsTimeLimit) {
  DeviceHandle* h = OpenReader(kFeaturePid);
  Dev().unplugAfterRequests = 1000;
  Dev().idleReport = Report(0xC3, {});
  Dev().featureRequestMs = 1000;
  EXPECT_EQ(Exchange(h, {0x00}).status, 0x6FF0u);
  EXPECT_GT(hid.clock.now, 180000u);
  EXPECT_LE(hid.clock.now, 182000u);

  auto& limits = devicelink::GetState().hid.limits;
  limits.featureAnswerMs = 5;
  limits.featureBusyPauseMs = 1;
  Dev().featureRequestMs = 1;
  const std::uint64_t start = hid.clock.now;
  EXPECT_EQ(Exchange(h, {0x00}).status, 0x6FF0u);
  EXPECT_LE(hid.clock.now - start, 7u);
}

}  // namespace

namespace {

void CountFrames(void* context, const devicelink::TraceEvent& e) {
  auto* counts = static_cast<std::map<std::string, int>*>(context);
  ++(*counts)[std::string(e.transport) +
              (e.direction == devicelink::TraceDirection::kToReader ? " >" : " <")];
}

// Every report written and read reaches the trace hook, on every kind.
TEST_F(HidTest, EveryReportReachesTheTraceHook) {
  for (std::uint16_t product : {kFeaturePid, kFixedPid, kRecordPid}) {
    platform::sim::SimHidDevices devices;
    UseDevices(devices);
    const int id = devices.Add(Reader(product));
    devices.At(id).answer = [](const Bytes&) { return Sequence(100); };
    DeviceHandle* h = DeviceOpen("hid1", 0, 0);
    ASSERT_TRUE(IsValidHandle(h));
    std::map<std::string, int> counts;
    devicelink::SetTraceHook(&CountFrames, &counts);
    std::uint8_t len = 0;
    Bytes resp(1024);
    const Bytes cmd = Sequence(70);
    DeviceExchange(h, static_cast<std::uint32_t>(cmd.size()), cmd.data(), &len, resp.data(), resp.size());
    DeviceClose(h);
    // 70 command bytes take two reports; 100 answer bytes two or more.
    EXPECT_EQ(counts["hid >"], 2) << product;
    EXPECT_GE(counts["hid <"], 2) << product;
    devicelink::ResetState();
  }
}

}  // namespace
