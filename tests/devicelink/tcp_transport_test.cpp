// The TCP transport through DeviceOpen / DeviceExchange / DeviceClose, over simulated
// sockets on a virtual clock: the bytes on the wire, the answer layouts, answers in pieces
// and late, the open with its identification, the alias addresses, and the close.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <new>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/state.h"
#include "devicelink/status.h"
#include "devicelink/trace.h"
#include "platform/sim/clock.h"
#include "platform/sim/os_version.h"
#include "platform/sim/socket.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::sim::SimAnswer;
using platform::sim::SimPeer;
using platform::sim::SimSegment;
using platform::sim::SimSockets;

constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr std::uint16_t kPort = 4100;
// The default limit in virtual milliseconds for a whole answer. AnswerLimitIsAParameter shows the
// transport reads it from GetState().tcp.limits.answerMs, so this constant only mirrors that
// default in the expectations.
constexpr std::uint32_t kAnswerMs = 30000;

const Bytes kReadBinary = {0x00, 0xB0, 0x00, 0x00, 0x04};
// The request a plain-kind connection sends during the open, before any exchange. Its last byte is
// the XOR of all the others: 0x12^0x05^0x19 = 0x0E.
const Bytes kIdentifyFrame = {0x12, 0x00, 0x05, 0x00, 0x19, 0x00, 0x00, 0x00, 0x0E};
// A status-only answer: one leading byte, the length 0x0002 high byte first, then the status word
// 0x90 0x00.
const Bytes kOk = {0x00, 0x00, 0x02, 0x90, 0x00};

// Each piece arrives afterMs virtual milliseconds after the previous one; "in four pieces" with 0,
// 100, 100, 100 takes 300. Closing and Breaking end the connection at that point, as a peer close
// or as a broken connection.
SimSegment Piece(Bytes bytes, std::uint32_t afterMs = 0) { return {std::move(bytes), afterMs}; }
SimSegment Closing(std::uint32_t afterMs = 0) {
  return {{}, afterMs, SimSegment::Kind::kClose};
}
SimSegment Breaking(std::uint32_t afterMs = 0) {
  return {{}, afterMs, SimSegment::Kind::kBreak};
}

class TcpTest : public ::testing::Test {
 protected:
  // State is reset first so nothing from an earlier test remains. Then the transport's clock,
  // sockets and OS version are pointed at this fixture's simulations, which must not be used after
  // TearDown's reset.
  void SetUp() override {
    devicelink::ResetState();
    auto& f = devicelink::GetState().platform;
    f.clock = &clock;
    f.sockets = &sockets;
    f.osVersion = &os;
  }
  void TearDown() override {
    // Only handles opened through Open are closed here. A test that closes a handle itself must
    // call Forget, so TearDown does not close it a second time.
    for (DeviceHandle* h : open_) DeviceClose(h);
    devicelink::ResetState();
  }

  int Listen(std::uint32_t address = kLoopback, std::uint16_t port = kPort) {
    SimPeer peer;
    peer.address = address;
    peer.port = port;
    return sockets.AddPeer(std::move(peer));
  }
  DeviceHandle* Open(const char* name, std::uint32_t param) {
    DeviceHandle* h = DeviceOpen(name, param, 0);
    if (IsValidHandle(h)) open_.push_back(h);
    return h;
  }
  // The peer at 127.0.0.1:kPort; tests script its answers.
  SimPeer& Loop() {
    // The loopback peer is created on first use, so a test that never calls Loop has no listener
    // at kPort.
    if (loop_ < 0) loop_ = Listen();
    return sockets.Peer(loop_);
  }
  std::vector<Bytes> LoopRequests() { return sockets.RequestsTo(loop_); }
  // An enveloped connection to Loop().
  DeviceHandle* OpenEnveloped() {
    Loop();
    // The "ip" prefix gives the enveloped kind, and the port is passed as the open's parameter.
    DeviceHandle* h = Open("ip127.0.0.1", kPort);
    EXPECT_TRUE(IsValidHandle(h));
    return h;
  }
  void Forget(DeviceHandle* h) { std::erase(open_, h); }

  struct Result {
    std::uint32_t status;
    Bytes data;          // as much as the length byte says, on success
    std::uint8_t length;
    Bytes buffer;        // the whole response buffer
  };
  // The capacity defaults to 1024, which is above the 512-byte answer buffer, so the transport's
  // own limits decide unless a test passes less.
  static Result Exchange(DeviceHandle* h, const Bytes& cmd, std::size_t capacity = 1024) {
    std::uint8_t len = 0;
    Bytes resp(capacity);
    const std::uint32_t status = DeviceExchange(h, static_cast<std::uint32_t>(cmd.size()),
                                                cmd.data(), &len, resp.data(), resp.size());
    // Data is cut to the length byte only on success. On failure it stays empty, while buffer
    // keeps whatever the call wrote.
    Bytes data(resp.begin(), resp.begin() + (status == devicelink::kStatusSuccess ? len : 0));
    return {status, data, len, resp};
  }

  platform::sim::VirtualClock clock;
  SimSockets sockets{clock};
  platform::sim::SimOsVersion os;
  std::vector<DeviceHandle*> open_;
  // Stays -1 until Loop creates the peer.
  int loop_ = -1;
};

// ---- requests on the wire -------------------------------------------------------------

TEST_F(TcpTest, RequestsArePlainFramesOrEnvelopedFrames) {
  // The plain frame is: target 0x12, a zero byte, the command length 5, the five command bytes,
  // and a check byte that is the XOR of all bytes before it (0x12^0x05^0xB0^0x04 = 0xA3).
  const Bytes plain = {0x12, 0x00, 0x05, 0x00, 0xB0, 0x00, 0x00, 0x04, 0xA3};
  // The enveloped request is this 14-byte header followed by the plain frame. Offsets 12 and 13
  // hold the frame length low byte first, here 0x09 for nine bytes.
  Bytes enveloped = {'Q', '7', '0', '5', '3', '1', '8', 0x00, 0x5A, 0x00, 0x00, 0x00, 0x09, 0x00};
  enveloped.insert(enveloped.end(), plain.begin(), plain.end());
  ASSERT_EQ(enveloped.size(), 23u);

  // com6 reaches 127.0.0.1:9500 through its packed address; kind 14 identifies first.
  const int plainPeer = Listen(kLoopback, 9500);
  // Two answers are scripted: one for the identification sent during the open and one for the
  // exchange.
  sockets.Peer(plainPeer).answers = {SimSockets::Whole(kOk), SimSockets::Whole(kOk)};
  DeviceHandle* h14 = Open("com6", kLoopback);
  ASSERT_TRUE(IsValidHandle(h14));
  EXPECT_EQ(h14->kind, kKindNetworkPlain);
  EXPECT_EQ(h14->target, 0x12);
  // The status is the answer's last two bytes read high byte first, so 0x90 0x00 gives 0x9000.
  EXPECT_EQ(Exchange(h14, kReadBinary).status, 0x9000u);
  EXPECT_EQ(sockets.RequestsTo(plainPeer), (std::vector<Bytes>{kIdentifyFrame, plain}));

  DeviceHandle* h12 = OpenEnveloped();
  ASSERT_TRUE(IsValidHandle(h12));
  EXPECT_EQ(h12->kind, kKindNetworkEnveloped);
  // Answers are scripted only after the open, because the enveloped kind sends nothing when it
  // opens.
  Loop().answers = {SimSockets::Whole(kOk)};
  EXPECT_EQ(Exchange(h12, kReadBinary).status, 0x9000u);
  EXPECT_EQ(LoopRequests(), std::vector<Bytes>{enveloped});

  // The target byte heads the plain frame and enters its check byte; an empty command is a
  // frame of four bytes.
  DeviceSelectTarget(h12, 0x13);
  Loop().answers = {SimSockets::Whole(kOk), SimSockets::Whole(kOk)};
  EXPECT_EQ(Exchange(h12, kReadBinary).status, 0x9000u);
  EXPECT_EQ(Exchange(h12, {}).status, 0x9000u);
  const auto requests = LoopRequests();
  ASSERT_EQ(requests.size(), 3u);
  // Past the 14-byte header is the plain frame with target 0x13. Its check byte drops from 0xA3 to
  // 0xA2 because the target enters the XOR.
  EXPECT_EQ(Bytes(requests[1].begin() + 14, requests[1].end()),
            (Bytes{0x13, 0x00, 0x05, 0x00, 0xB0, 0x00, 0x00, 0x04, 0xA2}));
  // From offset 12: the length 0x0004 low byte first, then the four-byte frame. Its check byte
  // equals the target 0x13, because every other byte is zero.
  EXPECT_EQ(Bytes(requests[2].begin() + 12, requests[2].end()),
            (Bytes{0x04, 0x00, 0x13, 0x00, 0x00, 0x13}));
}

// ---- answers ----------------------------------------------------------------------------

TEST_F(TcpTest, AnswerLayouts) {
  // The answer layout is: one byte that is never looked at, a length m high byte first, then m
  // bytes of data ending in the two-byte status. Here 3 + 509 = 512 bytes, which fills the answer
  // buffer exactly.
  Bytes longest = {0x00, 0x01, 0xFD};  // m = 509: 507 data bytes and the status word
  for (int i = 0; i < 507; ++i) longest.push_back(static_cast<std::uint8_t>(i));
  longest.insert(longest.end(), {0x90, 0x00});
  Bytes longestData(longest.begin() + 3, longest.end() - 2);
  // Here 3 + 510 = 513 bytes, one more than the buffer holds, so the exchange fails even though
  // the whole answer arrives.
  Bytes tooLong(513, 0x00);  // m = 510: more than the 512-byte answer buffer holds
  tooLong[1] = 0x01;
  tooLong[2] = 0xFE;

  const struct {
    const char* what;
    Bytes answer;
    std::uint32_t status;
    Bytes data;
    std::uint8_t length = 0;
  } cases[] = {
      {"data and status", {0x00, 0x00, 0x04, 0x01, 0x02, 0x90, 0x00}, 0x9000, {0x01, 0x02}, 2},
      {"status only", {0x00, 0x00, 0x02, 0x6A, 0x82}, 0x6A82, {}, 0},
      {"first byte not looked at, tail ignored",
       {0xEE, 0x00, 0x03, 0xAA, 0x90, 0x00, 0xFF, 0xFF}, 0x9000, {0xAA}, 1},
      {"longest answer, low byte of its length", longest, 0x9000, longestData, 507 & 0xFF},
      {"four bytes", {0x00, 0x00, 0x02, 0x90}, 0x6FF0, {}},
      {"no status word (m = 1)", {0x00, 0x00, 0x01, 0x90, 0x00}, 0x6FF0, {}},
      {"no status word (m = 0)", {0x00, 0x00, 0x00, 0x90, 0x00}, 0x6FF0, {}},
      {"more than the answer buffer holds", tooLong, 0x6FF0, {}},
  };
  // Each case opens a fresh enveloped handle, and TearDown closes them all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceHandle* h = OpenEnveloped();
    Loop().answers = {SimSockets::Whole(c.answer)};
    const Result r = Exchange(h, kReadBinary);
    EXPECT_EQ(r.status, c.status);
    // Data and length are checked only for successes. The length is a single byte, so 507 data
    // bytes report 507 & 0xFF = 251.
    if (c.status == 0x9000) {
      EXPECT_EQ(Bytes(r.buffer.begin(), r.buffer.begin() + static_cast<std::ptrdiff_t>(c.data.size())), c.data);
      EXPECT_EQ(r.length, c.length);
    }
  }
}

TEST_F(TcpTest, ResponseLargerThanTheCallersBufferIsRefusedUntouched) {
  DeviceHandle* h = OpenEnveloped();
  Loop().answers = {SimSockets::Whole({0x00, 0x00, 0x05, 0x01, 0x02, 0x03, 0x90, 0x00})};
  Bytes resp = {0xAB, 0xAB, 0xAB};
  std::uint8_t len = 0x77;
  // There are two bytes of room against three data bytes. The call must report
  // kStatusResponseTooLarge, and the caller's buffer keeps its 0xAB fill.
  EXPECT_EQ(DeviceExchange(h, 5, kReadBinary.data(), &len, resp.data(), 2),
            devicelink::kStatusResponseTooLarge);
  EXPECT_EQ(resp, (Bytes{0xAB, 0xAB, 0xAB}));
}

TEST_F(TcpTest, AnswersInPiecesAndLateAnswers) {
  const Bytes whole = {0x00, 0x00, 0x04, 0x01, 0x02, 0x90, 0x00};
  const struct {
    const char* what;
    SimAnswer answer;
    std::uint32_t status;
    std::uint64_t elapsedMs;  // virtual time the exchange took
  } cases[] = {
      {"in four pieces",
       {Piece({0x00}), Piece({0x00, 0x04, 0x01}, 100), Piece({0x02, 0x90}, 100),
        Piece({0x00}, 100)},
       0x9000, 300},
      {"head split inside the length field", {Piece({0x00, 0x00}), Piece({0x04, 0x01, 0x02, 0x90, 0x00}, 5)},
       0x9000, 5},
      {"last piece just within the limit", {Piece({0x00, 0x00, 0x04}), Piece({0x01, 0x02, 0x90, 0x00}, kAnswerMs)},
       0x9000, kAnswerMs},
      {"slow answer just within the limit", {Piece(whole, kAnswerMs)}, 0x9000, kAnswerMs},
      {"slow answer beyond the limit", {Piece(whole, kAnswerMs + 1)}, 0x6FF0, kAnswerMs},
      {"pieces adding up beyond the limit",
       {Piece({0x00, 0x00, 0x04}, 20000), Piece({0x01, 0x02, 0x90, 0x00}, 10001)}, 0x6FF0,
       kAnswerMs},
      {"no answer at all", {}, 0x6FF0, kAnswerMs},
      {"length field announcing more than ever comes",
       {Piece({0x00, 0x00, 0x08, 0x01, 0x02, 0x90, 0x00})}, 0x6FF0, kAnswerMs},
      {"peer closes mid-answer", {Piece({0x00, 0x00, 0x04, 0x01}), Closing(50)}, 0x6FF0, 50},
      {"peer closes before answering", {Closing(50)}, 0x6FF0, 50},
      {"connection breaks mid-answer", {Piece({0x00, 0x00}), Breaking(50)}, 0x6FF0, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceHandle* h = OpenEnveloped();
    Loop().answers = {c.answer};
    // The start is taken per case because the virtual clock keeps advancing across the cases.
    const std::uint64_t start = clock.now;
    const Result r = Exchange(h, kReadBinary);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 0x9000) {
      EXPECT_EQ(r.data, (Bytes{0x01, 0x02}));
    }
    // The limit counts from the start of the wait across all pieces, so 20000 + 10001 passes 30000
    // and the wait ends at exactly kAnswerMs. A length promising more than ever comes also waits
    // the full limit, while a close or a break ends the wait as soon as it happens.
    EXPECT_EQ(clock.now - start, c.elapsedMs);
  }
}

TEST_F(TcpTest, AnswerLimitIsAParameter) {
  // Lowering the limit to 5000 makes an answer at 5001 fail. The wait stops at 5000, and the clock
  // started at zero in this test.
  devicelink::GetState().tcp.limits.answerMs = 5000;
  DeviceHandle* h = OpenEnveloped();
  Loop().answers = {{Piece(kOk, 5001)}};
  EXPECT_EQ(Exchange(h, kReadBinary).status, 0x6FF0u);
  EXPECT_EQ(clock.now, 5000u);
}

// Bytes an exchange left on the connection arrive meanwhile; the next exchange must not take
// them for its answer.
TEST_F(TcpTest, LeftoversOfAnAnswerAreNotTakenForTheNextOne) {
  // Here m = 600 is more than the answer buffer holds. The first 40 bytes arrive at once and 600
  // more follow 10 ms later.
  Bytes beyondBuffer = {0x00, 0x02, 0x58};  // m = 600
  beyondBuffer.resize(40, 0x11);
  const struct {
    const char* what;
    SimAnswer answer;
  } cases[] = {
      {"late answer", {Piece({0x00, 0x00, 0x03, 0x11, 0x90, 0x00}, kAnswerMs + 500)}},
      {"rest of an answer after the limit",
       {Piece({0x00, 0x00, 0x03}), Piece({0x11, 0x90, 0x00}, kAnswerMs + 500)}},
      {"rest of an answer longer than the buffer", {Piece(beyondBuffer), Piece(Bytes(600, 0x11), 10)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceHandle* h = OpenEnveloped();
    // The first scripted answer always fails. The second is what the next exchange must report,
    // even though the first answer's leftovers have reached the socket by then.
    Loop().answers = {c.answer, SimSockets::Whole({0x00, 0x00, 0x03, 0x22, 0x90, 0x00})};
    EXPECT_EQ(Exchange(h, kReadBinary).status, 0x6FF0u);
    clock.Advance(1000);  // what was left arrives meanwhile
    const Result r = Exchange(h, kReadBinary);
    EXPECT_EQ(r.status, 0x9000u);
    EXPECT_EQ(r.data, Bytes{0x22});
  }
}

// A reader that sends more after a whole answer (a second status, a keep-alive): those bytes
// are thrown away before the next request, not taken for the head of its answer. The look for
// them waits for nothing.
TEST_F(TcpTest, BytesAfterAWholeAnswerAreNotTakenForTheNextOne) {
  DeviceHandle* h = OpenEnveloped();
  // The first script delivers a whole answer and, 5 ms later, a second status frame that no
  // request asked for.
  Loop().answers = {{Piece({0x00, 0x00, 0x03, 0x11, 0x90, 0x00}), Piece({0x00, 0x00, 0x02, 0x6F, 0x00}, 5)},
                    SimSockets::Whole({0x00, 0x00, 0x03, 0x22, 0x90, 0x00})};
  Result r = Exchange(h, kReadBinary);
  EXPECT_EQ(r.status, 0x9000u);
  EXPECT_EQ(r.data, Bytes{0x11});
  clock.Advance(10);  // the stray bytes arrive
  // Cleared so the recorded receive waits start with the next exchange.
  sockets.receiveLimits.clear();
  const std::uint64_t start = clock.now;
  r = Exchange(h, kReadBinary);
  EXPECT_EQ(r.status, 0x9000u);
  EXPECT_EQ(r.data, Bytes{0x22});
  // The clock does not move: throwing stray bytes away waits for nothing, and the scripted answer
  // is there at once.
  EXPECT_EQ(clock.now, start);
  ASSERT_FALSE(sockets.receiveLimits.empty());
  EXPECT_EQ(sockets.receiveLimits.front(), 0u);  // the look before the request
}

TEST_F(TcpTest, SendFailureAnswersNoValidAnswer) {
  DeviceHandle* h = OpenEnveloped();
  // The first send fails, so that exchange reports 0x6FF0. The scripted answer is still there for
  // the second exchange, which succeeds.
  Loop().failSends = 1;
  Loop().answers = {SimSockets::Whole(kOk)};
  EXPECT_EQ(Exchange(h, kReadBinary).status, 0x6FF0u);
  EXPECT_EQ(Exchange(h, kReadBinary).status, 0x9000u);
}

struct Traced {
  devicelink::TraceDirection direction;
  Bytes bytes;
  bool operator==(const Traced&) const = default;
};

// Every event must name the tcp transport. Its direction and bytes are copied into the vector
// passed as the context.
void Record(void* context, const devicelink::TraceEvent& e) {
  EXPECT_STREQ(e.transport, "tcp");
  static_cast<std::vector<Traced>*>(context)->push_back({e.direction, {e.bytes.begin(), e.bytes.end()}});
}

TEST_F(TcpTest, RequestsAndWhatArrivedOfAnswersReachTheTraceHook) {
  DeviceHandle* h = OpenEnveloped();
  std::vector<Traced> seen;
  devicelink::SetTraceHook(&Record, &seen);
  const Bytes answer = {0x12, 0x00, 0x03, 0x11, 0x90, 0x00};
  // The first answer arrives in two pieces but is traced as one event. The second is cut short by
  // a close, and only the four bytes that arrived are traced.
  Loop().answers = {{Piece({0x12, 0x00}), Piece({0x03, 0x11, 0x90, 0x00}, 10)},
                    {Piece({0x12, 0x00, 0x04, 0x01}), Closing()}};
  EXPECT_EQ(Exchange(h, kReadBinary).status, 0x9000u);
  EXPECT_EQ(Exchange(h, kReadBinary).status, 0x6FF0u);
  const auto requests = LoopRequests();
  ASSERT_EQ(requests.size(), 2u);
  using devicelink::TraceDirection;
  EXPECT_EQ(seen, (std::vector<Traced>{{TraceDirection::kToReader, requests[0]},
                                       {TraceDirection::kFromReader, answer},
                                       {TraceDirection::kToReader, requests[1]},
                                       {TraceDirection::kFromReader, {0x12, 0x00, 0x04, 0x01}}}));
}

// ---- open -------------------------------------------------------------------------------

void ThrowNoMemory(void*, const devicelink::TraceEvent&) { throw std::bad_alloc(); }

// Running out of memory during the identification (here in the trace hook) fails the open
// and leaves neither the connection nor the record behind (the record shows under ASan).
TEST_F(TcpTest, AnAllocationFailureDuringTheIdentificationLeavesNothingBehind) {
  // The throwing hook fires during the identification that the plain kind sends at open.
  const int peer = Listen(0xC0A80109, 5000);  // com7 with param 9
  sockets.Peer(peer).answers = {SimSockets::Whole(kOk)};
  devicelink::SetTraceHook(&ThrowNoMemory, nullptr);
  EXPECT_EQ(DeviceOpen("com7", 9, 0), kInvalidDeviceHandle);
  EXPECT_EQ(sockets.OpenCount(), 0u);
}

TEST_F(TcpTest, Kind14OpenNeedsTheReaderToIdentify) {
  const struct {
    const char* what;
    std::deque<SimAnswer> answers;
    bool opens;
  } cases[] = {
      {"identified", {SimSockets::Whole(kOk)}, true},
      {"identification refused", {SimSockets::Whole({0x00, 0x00, 0x02, 0x6A, 0x82})}, false},
      {"no answer", {}, false},
      {"closes instead", {{Closing()}}, false},
  };
  // One listener serves every case, and each case replaces the scripted answers before it opens.
  const int peer = Listen(0xC0A80109, 5000);  // com7 with param 9
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sockets.Peer(peer).answers = c.answers;
    DeviceHandle* h = Open("com7", 9);
    EXPECT_EQ(IsValidHandle(h), c.opens);
    EXPECT_EQ(sockets.RequestsTo(peer), std::vector<Bytes>{kIdentifyFrame});
    EXPECT_EQ(sockets.OpenCount(), c.opens ? 1u : 0u);  // a failed open leaves no connection
    if (IsValidHandle(h)) {
      // Closed and forgotten here so that the next case starts with no open connection.
      EXPECT_EQ(DeviceClose(h), 0);
      Forget(h);
    }
  }
}

TEST_F(TcpTest, AliasesReachTheirFixedAddresses) {
  const struct {
    const char* name;
    std::uint32_t param;
    std::uint32_t address;
    std::uint16_t port;
    std::uint8_t kind;
  } cases[] = {
      {"com6", 0xC0A80105, 0xC0A80105, 9500, kKindNetworkPlain},
      {"COM7", 9, 0xC0A80109, 5000, kKindNetworkPlain},
      {"com8", 4001, 0xC0A80288, 4001, kKindNetworkPlain},
      {"com9", 1234, 0xC0A80114, 23, kKindNetworkEnveloped},
      {"IP10.0.0.7", 8000, 0x0A000007, 8000, kKindNetworkEnveloped},
  };
  // com6 takes the whole address from its parameter and uses port 9500. com7 puts its parameter in
  // the last address byte (9 gives 0xC0A80109) and uses port 5000. com8 takes its parameter as the
  // port. com9 ignores its parameter. Names match regardless of case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int peer = Listen(c.address, c.port);
    // A function answer instead of a script, so every request gets kOk.
    sockets.Peer(peer).answer = [](const Bytes&) { return SimSockets::Whole(kOk); };
    sockets.connects.clear();
    DeviceHandle* h = Open(c.name, c.param);
    ASSERT_TRUE(IsValidHandle(h));
    EXPECT_EQ(h->kind, c.kind);
    ASSERT_EQ(sockets.connects.size(), 1u);
    EXPECT_EQ(sockets.connects[0].address, c.address);
    EXPECT_EQ(sockets.connects[0].port, c.port);
    // Every connect in these cases carries a 21000 ms limit.
    EXPECT_EQ(sockets.connects[0].limitMs, 21000u);
    // Only the plain kind identifies at open; the enveloped kind sends nothing.
    EXPECT_EQ(sockets.RequestsTo(peer).size(), c.kind == kKindNetworkPlain ? 1u : 0u);
  }
}

TEST_F(TcpTest, AddressTexts) {
  const struct {
    const char* name;
    std::uint32_t port;
    std::uint32_t address;  // 0: the open fails before a socket is made
  } cases[] = {
      {"ip127.0.0.1", kPort, kLoopback},
      {"IP127.1", kPort, kLoopback},
      {"ip0x7f.0.0.1", kPort, kLoopback},
      {"ip2130706433", kPort, kLoopback},
      {"ip0177.0.0.01", kPort, kLoopback},
      {"ip", kPort, 0},
      {"iplocalhost", kPort, 0},
      {"ip127.0.0.256", kPort, 0},
      {"ip1.2.3.4.5", kPort, 0},
      {"ip127.0.0.1x", kPort, 0},
      {"ip-1", kPort, 0},
      {"ip127.0.0.1", 0x10000 + kPort, 0},  // a port must fit in 16 bits
  };
  // The listener exists before the loop, so every accepted text finds a peer at kPort.
  Loop();
  // Accepted forms include the two-part 127.1, hex and octal parts (0x7f, 0177, 01), and one
  // decimal number for all 32 bits. Host names, a part above 255, five parts, trailing text and a
  // sign are all refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case so the checks see only this open.
    sockets.sockets.clear();
    sockets.connects.clear();
    DeviceHandle* h = Open(c.name, c.port);
    EXPECT_EQ(IsValidHandle(h), c.address != 0);
    if (c.address == 0) {
      EXPECT_TRUE(sockets.sockets.empty());
    } else {
      ASSERT_EQ(sockets.connects.size(), 1u);
      EXPECT_EQ(sockets.connects[0].address, c.address);
      EXPECT_TRUE(LoopRequests().empty());  // the enveloped kind sends nothing at open
    }
  }
}

TEST_F(TcpTest, ConnectFailures) {
  // The connect limit is lowered to 7000 so the silent peer's wait shows on the clock.
  devicelink::GetState().tcp.limits.connectMs = 7000;
  const int refusing = Listen(kLoopback, 1);
  sockets.Peer(refusing).refuse = true;
  const int silent = Listen(kLoopback, 2);
  sockets.Peer(silent).silent = true;

  EXPECT_EQ(Open("ip127.0.0.1", 1), kInvalidDeviceHandle);  // refused
  EXPECT_EQ(Open("ip127.0.0.1", 3), kInvalidDeviceHandle);  // nobody listens
  // A refusal and a missing listener both fail without moving the clock.
  EXPECT_EQ(clock.now, 0u);
  EXPECT_EQ(Open("ip127.0.0.1", 2), kInvalidDeviceHandle);  // never answers
  EXPECT_EQ(clock.now, 7000u);
  // Each of the three opens made a socket and tried a connect, and none is left open.
  EXPECT_EQ(sockets.connects.size(), 3u);
  EXPECT_EQ(sockets.sockets.size(), 3u);
  EXPECT_EQ(sockets.OpenCount(), 0u);

  // When socket creation fails no connect is tried, so the count stays at 3.
  sockets.failCreate = true;
  Loop();
  EXPECT_EQ(Open("ip127.0.0.1", kPort), kInvalidDeviceHandle);
  EXPECT_EQ(sockets.connects.size(), 3u);
}

// ---- close ------------------------------------------------------------------------------

TEST_F(TcpTest, CloseGivesTheSocketCloseResult) {
  // DeviceClose passes on the socket close result, 0 or -1, and the socket is released in both
  // cases.
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    DeviceHandle* h = OpenEnveloped();
    sockets.failClose = fails;
    EXPECT_EQ(DeviceClose(h), fails ? -1 : 0);
    Forget(h);
    EXPECT_EQ(sockets.OpenCount(), 0u);
  }
}

}  // namespace
