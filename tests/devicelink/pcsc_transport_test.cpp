// The PC/SC transport through DeviceOpen / DeviceExchange / DeviceClose, over the simulated
// PC/SC service; the diagnostic lines are collected from the transport's sink.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <new>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/pcsc.h"
#include "devicelink/state.h"
#include "devicelink/status.h"
#include "platform/sim/os_version.h"
#include "platform/sim/pcsc.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;
using Calls = std::vector<std::string>;
using platform::sim::SimPcscReader;

// Record allocator that always returns null. Installed as transports.newRecord, it makes the open
// fail after the card is already connected.
DeviceHandle* FailingAllocation() { return nullptr; }

class PcscTest : public ::testing::Test {
 protected:
  // Each diagnostic line is collected as sent, trailing newline included, so tests compare exact
  // text. Clearing lines between steps limits a check to that step's output.
  void SetUp() override {
    devicelink::ResetState();
    auto& state = devicelink::GetState();
    state.platform.pcsc = &service;
    state.platform.osVersion = &os;
    state.pcsc.diagnostics = [this](std::string_view line) { lines.emplace_back(line); };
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
  std::int32_t Close(DeviceHandle* h) {
    // Removed from open_ first so TearDown does not close it a second time.
    std::erase(open_, h);
    return DeviceClose(h);
  }
  // Readers are numbered by insertion, so the first AddReader returns 0 and is reached as ccid1.
  int AddReader(const std::string& name, bool card = true) {
    SimPcscReader reader;
    reader.name = name;
    reader.cardPresent = card;
    return service.AddReader(std::move(reader));
  }

  struct Result {
    std::uint32_t status;
    std::uint8_t length;
    Bytes data;
  };
  // len is one byte and preset to 0xEE so an unwritten length shows. Lengths above 255 come back
  // as their low byte, as the 2998-byte case shows. The 16 bytes past capacity are filled with
  // 0xA5 and checked afterwards, so any write beyond what the caller offered fails the test. data
  // is cut to the reported length but never past capacity.
  Result Exchange(DeviceHandle* h, const Bytes& cmd, std::size_t capacity = 1024) {
    std::uint8_t len = 0xEE;
    Bytes resp(capacity + 16, 0xA5);  // 16 guard bytes after the capacity
    const std::uint32_t status = DeviceExchange(h, static_cast<std::uint32_t>(cmd.size()),
                                                cmd.data(), &len, resp.data(), capacity);
    for (std::size_t i = capacity; i < resp.size(); ++i) {
      EXPECT_EQ(resp[i], 0xA5) << "written past the caller's buffer at " << i;
    }
    resp.resize(std::min<std::size_t>(len, capacity));
    return {status, len, resp};
  }

  platform::sim::SimPcsc service;
  platform::sim::SimOsVersion os;
  Lines lines;
  std::vector<DeviceHandle*> open_;
};

// READ BINARY with Le 8.
const Bytes kReadBinary = {0x00, 0xB0, 0x00, 0x00, 0x08};

// ---- open ---------------------------------------------------------------------------------

TEST_F(PcscTest, OpenConnectsToTheNumberedReaderSharedWithT0OrT1) {
  AddReader("Reader A");
  AddReader("Reader B");
  // ccid2 connects to the second reader listed, index 1, so only Reader(1) receives the command.
  DeviceHandle* h = Open("ccid2");
  ASSERT_TRUE(IsValidHandle(h));
  EXPECT_EQ(h->kind, kKindPcsc);
  EXPECT_EQ(h->activeProtocol, 2u);
  // The first open makes the context, lists the readers and connects. It uses system scope and
  // shared mode and offers 0x3, the T=0 and T=1 values 1 and 2 together.
  EXPECT_EQ(service.calls, (Calls{"EstablishContext", "ListReaders", "Connect"}));
  EXPECT_EQ(service.scopes, std::vector{platform::PcscScope::kSystem});
  EXPECT_EQ(service.shares, std::vector{platform::PcscShare::kShared});
  EXPECT_EQ(service.offered, std::vector<std::uint32_t>{0x3});
  EXPECT_EQ(lines, (Lines{"Active protocol T1\n"}));

  Exchange(h, kReadBinary);
  EXPECT_TRUE(service.Reader(0).received.empty());
  EXPECT_EQ(service.Reader(1).received, std::vector<Bytes>{kReadBinary});

  // The second open keeps the context and lists the readers afresh.
  service.calls.clear();
  ASSERT_TRUE(IsValidHandle(Open("CCID1")));
  // FreeMemory hands back the previous open's reader list before the new listing. The prefix is
  // matched without regard to case, as CCID1 shows.
  EXPECT_EQ(service.calls, (Calls{"FreeMemory", "ListReaders", "Connect"}));
}

TEST_F(PcscTest, NamesWithoutAReaderNumberFailBeforeAnyServiceCall) {
  AddReader("Reader A");
  // None of these has a digit 1 to 9 right after the prefix. Each fails on the name alone, so the
  // service is never called and no line is written.
  for (const char* name : {"ccid", "ccid0", "ccidx", "ccid:", "ccid 1"}) {
    EXPECT_EQ(DeviceOpen(name, 0, 0), kInvalidDeviceHandle) << name;
  }
  EXPECT_TRUE(service.calls.empty());
  EXPECT_TRUE(lines.empty());
  // Only the one character after "ccid" counts: ccid1x and ccid10 are reader 1.
  for (const char* name : {"ccid1x", "ccid10"}) {
    DeviceHandle* h = Open(name);
    ASSERT_TRUE(IsValidHandle(h)) << name;
  }
}

// The list has one reader, so no Connect is tried. The failure writes no diagnostic line, only a
// last error naming the count.
TEST_F(PcscTest, ANumberBeyondTheListFailsWithoutAMessage) {
  AddReader("Reader A");
  EXPECT_EQ(DeviceOpen("ccid2", 0, 0), kInvalidDeviceHandle);
  EXPECT_EQ(service.calls, (Calls{"EstablishContext", "ListReaders"}));
  EXPECT_TRUE(lines.empty());
  EXPECT_STREQ(DeviceLastError(), "pcscd lists 1 reader, no reader 2");
}

TEST_F(PcscTest, TwelveReadersGiveNineNumbersAndATableOfTen) {
  // There are twelve readers, but a reader number is one digit, so ccid1 to ccid9 reach indices 0
  // to 8.
  service.AddReaders(12);
  for (int d = 1; d <= 9; ++d) {
    const std::string name = "ccid" + std::to_string(d);
    DeviceHandle* h = Open(name.c_str());
    ASSERT_TRUE(IsValidHandle(h)) << name;
    Exchange(h, kReadBinary);
    EXPECT_EQ(service.Reader(d - 1).received.size(), 1u) << name;
  }
  const auto& table = devicelink::GetState().pcsc;
  // The library's table holds ten names. readers[9] is the tenth listed, Sim Reader 09, which no
  // digit reaches, and readers 9 to 11 get nothing.
  EXPECT_EQ(table.readerCount, 10u);
  EXPECT_STREQ(table.readers[9], "Sim Reader 09");
  for (int r = 9; r < 12; ++r) EXPECT_TRUE(service.Reader(r).received.empty());
}

TEST_F(PcscTest, FailuresOfTheOpenTheirLinesAndReasons) {
  struct Case {
    const char* what;
    void (*arrange)(platform::sim::SimPcsc&);
    Lines expected;
    std::size_t connectionsLeft;
    const char* reason;  // DeviceLastError()
  };
  // Every case ends with one line naming the failing call, no live connection and a reason. A code
  // without a known name is shown in hex, as in the no-list case. The no-readers case arranges
  // nothing, because an empty service fails the listing itself.
  const Case cases[] = {
      {"no context",
       [](platform::sim::SimPcsc& s) { s.establishFailure = platform::kPcscNoService; },
       {"Failed SCardEstablishContext\n"}, 0,
       "pcscd is not running (SCardEstablishContext: SCARD_E_NO_SERVICE)"},
      {"no list",
       [](platform::sim::SimPcsc& s) { s.listFailure = platform::kPcscNoMemory; },
       {"Failed SCardListReaders\n"}, 0, "SCardListReaders: 0x80100006"},
      {"no readers", [](platform::sim::SimPcsc&) {}, {"Failed SCardListReaders\n"}, 0,
       "SCardListReaders: SCARD_E_NO_READERS_AVAILABLE"},
      {"no card",
       [](platform::sim::SimPcsc& s) {
         s.AddReaders(1);
         s.Reader(0).cardPresent = false;
       },
       {"Failed SCardConnect\n"}, 0, "SCardConnect \"Sim Reader 00\": SCARD_E_NO_SMARTCARD"},
      {"reader busy",
       [](platform::sim::SimPcsc& s) {
         s.AddReaders(1);
         s.Reader(0).connectResult = platform::kPcscSharingViolation;
       },
       {"Failed SCardConnect\n"}, 0, "SCardConnect \"Sim Reader 00\": SCARD_E_SHARING_VIOLATION"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The library's context is released before the simulation is replaced, so each case starts
    // with no context and goes through EstablishContext.
    devicelink::PcscRelease();
    service = {};
    lines.clear();
    c.arrange(service);
    EXPECT_EQ(DeviceOpen("ccid1", 0, 0), kInvalidDeviceHandle);
    EXPECT_EQ(lines, c.expected);
    EXPECT_EQ(service.LiveConnections(), c.connectionsLeft);
    EXPECT_STREQ(DeviceLastError(), c.reason);
  }
}

TEST_F(PcscTest, OutOfMemoryForTheRecordEndsTheConnection) {
  AddReader("Reader A");
  // The connect and its protocol line come before the record is allocated. When the allocation
  // fails, ERROR_OUTOFMEMORY is written and the connection is disconnected, so none is left live.
  devicelink::GetState().transports.newRecord = &FailingAllocation;
  EXPECT_EQ(DeviceOpen("ccid1", 0, 0), kInvalidDeviceHandle);
  EXPECT_EQ(lines, (Lines{"Active protocol T1\n", "ERROR_OUTOFMEMORY\n"}));
  EXPECT_EQ(service.calls.back(), "Disconnect");
  EXPECT_EQ(service.LiveConnections(), 0u);
}

// A sink that runs out of memory for the protocol line fails the open; the connection is
// ended rather than left to nobody.
TEST_F(PcscTest, AFailingDiagnosticSinkEndsTheConnection) {
  AddReader("Reader A");
  // The sink throws on the first line. DeviceOpen still returns, with an invalid handle, after
  // disconnecting.
  devicelink::GetState().pcsc.diagnostics = [](std::string_view) { throw std::bad_alloc(); };
  EXPECT_EQ(DeviceOpen("ccid1", 0, 0), kInvalidDeviceHandle);
  EXPECT_EQ(service.calls.back(), "Disconnect");
  EXPECT_EQ(service.LiveConnections(), 0u);
}

TEST_F(PcscTest, ProtocolLineAndControlBlockFollowTheActiveProtocol) {
  struct Case {
    std::uint32_t protocol;
    const char* line;
    platform::PcscPci pci;
  };
  // Raw and undefined protocols get the same line and are sent with the T=1 control block.
  const Case cases[] = {
      {platform::kPcscProtocolT0, "Active protocol T0\n", platform::PcscPci::kT0},
      {platform::kPcscProtocolT1, "Active protocol T1\n", platform::PcscPci::kT1},
      {platform::kPcscProtocolRaw, "Active protocol unnegotiated or unknown\n",
       platform::PcscPci::kT1},
      {platform::kPcscProtocolUndefined, "Active protocol unnegotiated or unknown\n",
       platform::PcscPci::kT1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    lines.clear();
    // Each case adds a reader, named after its protocol so the names differ. ccid id+1 reaches it
    // because reader numbers start at 1.
    const int id = AddReader("Reader " + std::to_string(c.protocol));
    service.Reader(id).protocol = c.protocol;
    const std::string name = "ccid" + std::to_string(id + 1);
    DeviceHandle* h = Open(name.c_str());
    ASSERT_TRUE(IsValidHandle(h));
    EXPECT_EQ(h->activeProtocol, c.protocol);
    EXPECT_EQ(lines, Lines{c.line});
    Exchange(h, kReadBinary);
    // pcis records the control block of each transmission; the single entry belongs to the one
    // READ BINARY.
    EXPECT_EQ(service.Reader(id).pcis, std::vector{c.pci});
  }
}

// ---- exchange -----------------------------------------------------------------------------

TEST_F(PcscTest, AnswersAndTheAutomaticGetResponse) {
  struct Case {
    const char* what;
    std::vector<Bytes> answers;  // the card's answers in order
    std::uint32_t status;
    Bytes data;
    std::vector<Bytes> sent;  // what the card received
  };
  const Bytes getResponse10 = {0x00, 0xC0, 0x00, 0x00, 0x10};
  Bytes sixteen(16);
  for (std::size_t i = 0; i < sixteen.size(); ++i) sixteen[i] = static_cast<std::uint8_t>(i);
  Bytes sixteenOk = sixteen;
  sixteenOk.insert(sixteenOk.end(), {0x90, 0x00});

  // A 61 xx is acted on only when it is the whole answer. The library then sends GET RESPONSE with
  // Le xx, so 61 10 gives 00 C0 00 00 10, and the second answer's status word becomes the result.
  // After data, 61 10 is an ordinary status word, and 6C xx is not retried. An answer shorter than
  // two bytes yields 0x9999 with no data, also when it answers the GET RESPONSE.
  const Case cases[] = {
      {"data and 90 00", {{0x01, 0x02, 0x90, 0x00}}, 0x9000, {0x01, 0x02}, {kReadBinary}},
      {"61 10 fetches the announced bytes",
       {{0x61, 0x10}, sixteenOk}, 0x9000, sixteen, {kReadBinary, getResponse10}},
      {"the second answer's status word counts",
       {{0x61, 0x10}, {0xAA, 0x62, 0x83}}, 0x6283, {0xAA}, {kReadBinary, getResponse10}},
      {"61 xx after data is a plain status word", {{0x01, 0x61, 0x10}}, 0x6110, {0x01},
       {kReadBinary}},
      {"data that begin with 61 are data", {{0x61, 0x10, 0x90, 0x00}}, 0x9000, {0x61, 0x10},
       {kReadBinary}},
      {"6C 10 comes back as it is", {{0x6C, 0x10}}, 0x6C10, {}, {kReadBinary}},
      {"one byte", {{0x90}}, 0x9999, {}, {kReadBinary}},
      {"nothing", {{}}, 0x9999, {}, {kReadBinary}},
      {"GET RESPONSE answered by one byte", {{0x61, 0x05}, {0x90}}, 0x9999, {},
       {kReadBinary, {0x00, 0xC0, 0x00, 0x00, 0x05}}},
  };
  const int id = AddReader("Reader A");
  DeviceHandle* h = Open("ccid1");
  ASSERT_TRUE(IsValidHandle(h));
  // One handle serves every case. received is cleared and answers reloaded each time, so the check
  // sees only that case's commands.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimPcscReader& card = service.Reader(id);
    card.received.clear();
    card.answers.assign(c.answers.begin(), c.answers.end());
    const Result r = Exchange(h, kReadBinary);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.data, c.data);
    EXPECT_EQ(card.received, c.sent);
  }
  // Exchanges that succeed write no line; only the open's protocol line is there.
  EXPECT_EQ(lines, Lines{"Active protocol T1\n"});
}

TEST_F(PcscTest, AFailedTransmissionReturnsTheServiceCodeUnchanged) {
  const int id = AddReader("Reader A");
  DeviceHandle* h = Open("ccid1");
  ASSERT_TRUE(IsValidHandle(h));
  lines.clear();

  // The service code itself is the status, the length is 0 and one line is written.
  service.Reader(id).transmitFailures = {platform::kPcscCommDataLost};
  Result r = Exchange(h, kReadBinary);
  EXPECT_EQ(r.status, platform::kPcscCommDataLost);
  EXPECT_EQ(r.length, 0);
  EXPECT_EQ(lines, Lines{"Failed SCardTransmit\n"});

  // The GET RESPONSE fails the same way: the card announces data and is taken out.
  lines.clear();
  // The answer callback takes the card out while answering 61 04. The READ BINARY succeeds, and
  // the automatic GET RESPONSE fails with the removed-card code, reported like a failure of the
  // first transmission.
  service.Reader(id).answer = [&](const Bytes&) -> Bytes {
    service.RemoveCard(id);
    return {0x61, 0x04};
  };
  r = Exchange(h, kReadBinary);
  EXPECT_EQ(r.status, platform::kPcscRemovedCard);
  EXPECT_EQ(r.length, 0);
  EXPECT_EQ(lines, Lines{"Failed SCardTransmit\n"});
  EXPECT_STREQ(DeviceLastError(), "SCardTransmit: SCARD_W_REMOVED_CARD");
}

TEST_F(PcscTest, AnAnswerLargerThanTheCallersBufferIsNotCopied) {
  const int id = AddReader("Reader A");
  DeviceHandle* h = Open("ccid1");
  ASSERT_TRUE(IsValidHandle(h));
  // 2998 data bytes and 90 00 make a 3000-byte answer.
  Bytes longest(2998, 0x5A);
  longest.insert(longest.end(), {0x90, 0x00});

  service.Reader(id).answers = {longest};
  // A 1024-byte buffer cannot hold the 2998 data bytes. Nothing is copied, and the status is the
  // library's own kStatusResponseTooLarge.
  const Result tooLarge = Exchange(h, kReadBinary, 1024);
  EXPECT_EQ(tooLarge.status, devicelink::kStatusResponseTooLarge);

  service.Reader(id).answers = {longest};
  const Result fits = Exchange(h, kReadBinary, 2998);
  EXPECT_EQ(fits.status, 0x9000u);
  // The 2998 bytes fit. The one-byte length reports 2998 & 0xFF, which cuts 0xBB6 to 0xB6, that is
  // 182.
  EXPECT_EQ(fits.length, 2998 & 0xFF);
}

// ---- close and the shared context -----------------------------------------------------------

TEST_F(PcscTest, ClosingOneHandleEndsTheContextUnderTheOthers) {
  // Both handles share one context. Closing second releases it, so first's transmission then fails
  // with the invalid-handle code.
  AddReader("Reader A");
  DeviceHandle* first = Open("ccid1");
  DeviceHandle* second = Open("ccid1");
  ASSERT_TRUE(IsValidHandle(first) && IsValidHandle(second));
  EXPECT_EQ(service.LiveContexts(), 1u);

  EXPECT_EQ(Close(second), 0);
  EXPECT_EQ(service.LiveContexts(), 0u);
  lines.clear();
  const Result r = Exchange(first, kReadBinary);
  EXPECT_EQ(r.status, platform::kPcscInvalidHandle);
  EXPECT_EQ(lines, Lines{"Failed SCardTransmit\n"});

  // Its close cannot disconnect any more and finds no context to release.
  lines.clear();
  // first's close fails to disconnect and writes that line, yet returns 0 because there is no
  // context left to release.
  EXPECT_EQ(Close(first), 0);
  EXPECT_EQ(lines, Lines{"Failed SCardDisconnect\n"});

  // The next open establishes a new context.
  service.calls.clear();
  DeviceHandle* again = Open("ccid1");
  ASSERT_TRUE(IsValidHandle(again));
  EXPECT_EQ(service.calls.front(), "EstablishContext");
  EXPECT_EQ(Exchange(again, kReadBinary).status, 0x9000u);
}

TEST_F(PcscTest, OneReaderListAtATime) {
  AddReader("Reader A");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(IsValidHandle(Open("ccid1")));
    // Each open frees the previous list before listing again, so exactly one list is alive however
    // many opens there are.
    EXPECT_EQ(service.LiveLists(), 1u);
  }
  // A failed listing leaves none behind and nothing pointing at a freed one.
  service.listFailure = platform::kPcscNoService;
  // A failed listing keeps no list and clears the table: the count is 0 and the first slot is
  // null.
  EXPECT_EQ(DeviceOpen("ccid1", 0, 0), kInvalidDeviceHandle);
  EXPECT_EQ(service.LiveLists(), 0u);
  EXPECT_EQ(devicelink::GetState().pcsc.readerCount, 0u);
  EXPECT_EQ(devicelink::GetState().pcsc.readers[0], nullptr);

  service.listFailure = platform::kPcscSuccess;
  ASSERT_TRUE(IsValidHandle(Open("ccid1")));
  // Closing the handle releases the context and the list together.
  Close(open_.front());
  EXPECT_EQ(service.LiveLists(), 0u);
  EXPECT_EQ(service.LiveContexts(), 0u);
}

// The service's client library forgets a context it was asked to release, whatever the
// release answers: a context kept after a failed release could never be used again.
TEST_F(PcscTest, AFailedReleaseStillForgetsTheContext) {
  AddReader("Reader A");
  DeviceHandle* h = Open("ccid1");
  ASSERT_TRUE(IsValidHandle(h));
  service.releaseFailure = platform::kPcscNoService;
  lines.clear();
  // Close returns the release code, but the context is forgotten: hasContext is false and the
  // service counts none alive.
  EXPECT_EQ(Close(h), static_cast<std::int32_t>(platform::kPcscNoService));
  EXPECT_EQ(lines, Lines{"Failed SCardReleaseContext\n"});
  EXPECT_EQ(service.LiveLists(), 0u);
  EXPECT_EQ(service.LiveContexts(), 0u);
  EXPECT_FALSE(devicelink::GetState().pcsc.hasContext);

  // The next open makes a new context; a release without one answers 0.
  service.releaseFailure = platform::kPcscSuccess;
  service.calls.clear();
  DeviceHandle* again = Open("ccid1");
  ASSERT_TRUE(IsValidHandle(again));
  EXPECT_EQ(service.calls.front(), "EstablishContext");
  EXPECT_EQ(Close(again), 0);
  // With no context recorded, PcscRelease does nothing and returns 0.
  EXPECT_EQ(devicelink::PcscRelease(), 0);
}

// ---- the service stops or restarts under the process -----------------------------------

// A failed open (an empty reader) leaves the context recorded; the service restarts; the next
// open finds the context dead, hands back the list, releases the context (whose error is
// expected), makes a new one and lists again, without a line about the first listing.
TEST_F(PcscTest, AnOpenAfterTheServiceRestartedMakesANewContext) {
  const int id = AddReader("Reader A", false);
  // The reader has no card, so Connect fails, but the context stays recorded.
  EXPECT_EQ(DeviceOpen("ccid1", 0, 0), kInvalidDeviceHandle);
  ASSERT_TRUE(devicelink::GetState().pcsc.hasContext);
  service.RestartService();
  service.InsertCard(id);

  service.calls.clear();
  lines.clear();
  DeviceHandle* h = Open("ccid1");
  ASSERT_TRUE(IsValidHandle(h));
  // FreeMemory hands back the old list, and the listing on the dead context fails. The context is
  // then released and made anew, and the list and connect succeed. The failed first listing writes
  // no line.
  EXPECT_EQ(service.calls, (Calls{"FreeMemory", "ListReaders", "ReleaseContext",
                                  "EstablishContext", "ListReaders", "Connect"}));
  EXPECT_EQ(lines, Lines{"Active protocol T1\n"});
  EXPECT_EQ(Exchange(h, kReadBinary).status, 0x9000u);
  // After the restart, one context and one list are alive, and closing the handle frees both.
  EXPECT_EQ(service.LiveContexts(), 1u);
  EXPECT_EQ(service.LiveLists(), 1u);
  EXPECT_EQ(Close(h), 0);
  EXPECT_EQ(service.LiveContexts(), 0u);
  EXPECT_EQ(service.LiveLists(), 0u);
}

// A handle made before the restart answers the service's code; a new open works beside it;
// closing the old handle releases the one context, as closing any handle does.
TEST_F(PcscTest, AHandleFromBeforeTheRestartFailsAndANewOneWorks) {
  AddReader("Reader A");
  DeviceHandle* old = Open("ccid1");
  ASSERT_TRUE(IsValidHandle(old));
  service.RestartService();
  // After the restart, the old handle's transmission returns the service's no-service code.
  EXPECT_EQ(Exchange(old, kReadBinary).status, platform::kPcscNoService);

  lines.clear();
  DeviceHandle* fresh = Open("ccid1");
  ASSERT_TRUE(IsValidHandle(fresh));
  EXPECT_EQ(lines, Lines{"Active protocol T1\n"});
  EXPECT_EQ(Exchange(fresh, kReadBinary).status, 0x9000u);
  // Once the new open has made a fresh context, the old handle reports an invalid handle instead.
  EXPECT_EQ(Exchange(old, kReadBinary).status, platform::kPcscInvalidHandle);

  lines.clear();
  // Closing old releases the one context, which the fresh handle also uses. fresh then fails the
  // same way, and its close still returns 0.
  EXPECT_EQ(Close(old), 0);
  EXPECT_EQ(lines, Lines{"Failed SCardDisconnect\n"});
  EXPECT_EQ(Exchange(fresh, kReadBinary).status, platform::kPcscInvalidHandle);
  EXPECT_EQ(Close(fresh), 0);
  EXPECT_EQ(service.LiveContexts(), 0u);
  EXPECT_EQ(service.LiveConnections(), 0u);
  EXPECT_EQ(service.LiveLists(), 0u);
}

// While the service is down an open says so and keeps no context; once it runs again the
// next open works. Each code by which a call says the service is gone starts over the same way.
TEST_F(PcscTest, OpensWhileTheServiceIsDownFailUntilItRunsAgain) {
  AddReader("Reader A");
  ASSERT_TRUE(IsValidHandle(Open("ccid1")));
  service.StopService();
  lines.clear();
  // With the service stopped, the context cannot be made. One line is written, no context is
  // recorded and no list is kept.
  EXPECT_EQ(DeviceOpen("ccid1", 0, 0), kInvalidDeviceHandle);
  EXPECT_EQ(lines, Lines{"Failed SCardEstablishContext\n"});
  EXPECT_FALSE(devicelink::GetState().pcsc.hasContext);
  EXPECT_EQ(service.LiveLists(), 0u);

  service.StartService();
  ASSERT_TRUE(IsValidHandle(Open("ccid1")));

  // Each of these codes counts as the service being gone. After the failed listing the library
  // releases the context, makes a new one and lists again, which fails once more since listFailure
  // stays set.
  for (const platform::PcscResult code :
       {platform::kPcscServiceStopped, platform::kPcscInvalidHandle, platform::kPcscCommError}) {
    SCOPED_TRACE(code);
    service.listFailure = code;
    service.calls.clear();
    EXPECT_EQ(DeviceOpen("ccid1", 0, 0), kInvalidDeviceHandle);
    std::erase(service.calls, "FreeMemory");  // only while a list is held
    EXPECT_EQ(service.calls, (Calls{"ListReaders", "ReleaseContext", "EstablishContext",
                                    "ListReaders"}));
  }
  // Any other failure of the listing is the reader list's own: no new context.
  service.listFailure = platform::kPcscNoMemory;
  service.calls.clear();
  EXPECT_EQ(DeviceOpen("ccid1", 0, 0), kInvalidDeviceHandle);
  // Only the listing is called: there is no release and no new context.
  EXPECT_EQ(service.calls, (Calls{"ListReaders"}));
}

TEST_F(PcscTest, DiagnosticsGoToStandardOutputByDefaultAndCanBeSilenced) {
  AddReader("Reader A");
  // WriteLineToStdout prints each line to standard output, captured here. lines receives nothing,
  // since the collecting sink is replaced.
  devicelink::GetState().pcsc.diagnostics = &devicelink::WriteLineToStdout;
  testing::internal::CaptureStdout();
  DeviceHandle* h = Open("ccid1");
  // ccid2 does not exist and writes no line.
  EXPECT_EQ(DeviceOpen("ccid2", 0, 0), kInvalidDeviceHandle);
  service.Reader(0).transmitFailures = {platform::kPcscCommDataLost};
  Exchange(h, kReadBinary);
  // With a null sink, the failed transmission at the end prints nothing. The exchange before it
  // succeeds because the queued failure was already used up.
  devicelink::GetState().pcsc.diagnostics = nullptr;
  Exchange(h, kReadBinary);
  service.Reader(0).transmitFailures = {platform::kPcscCommDataLost};
  Exchange(h, kReadBinary);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Active protocol T1\nFailed SCardTransmit\n");
  EXPECT_TRUE(lines.empty());
}

TEST_F(PcscTest, SelectTargetSendsTheReaderCommand) {
  const int id = AddReader("Reader A");
  DeviceHandle* h = Open("ccid1");
  ASSERT_TRUE(IsValidHandle(h));
  // The target is set by hand. Selecting 0x13 sends B0 19 06 13 00 to the reader and leaves
  // h->target at 0x12.
  h->target = 0x12;
  DeviceSelectTarget(h, 0x13);
  EXPECT_EQ(service.Reader(id).received, (std::vector<Bytes>{{0xB0, 0x19, 0x06, 0x13, 0x00}}));
  EXPECT_EQ(h->target, 0x12);
}

}  // namespace
