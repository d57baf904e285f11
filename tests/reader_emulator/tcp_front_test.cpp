// The network front over real loopback connections, in-process and as the program.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "support/emulator_process.h"
#include "tools/reader_emulator/reader_emulator.h"
#include "wire.h"

namespace {

using emu::Bytes;
using emutest::Faults;
using emutest::Hex;
using emutest::ReadUpTo;

// This is the deadline for answers that should arrive. Shorter waits are used where no bytes are
// expected.
constexpr int kWaitMs = 3000;

class TcpFrontTest : public ::testing::Test {
 protected:
  // Each call builds a fresh engine with the default card and the given faults, starts a front
  // that picks its own port, and connects a client. A test may reset the front and call this
  // again.
  void Serve(emu::TcpForm form, std::vector<emu::Fault> faults = {}) {
    engine_ = std::make_unique<emu::Engine>(emu::Card(), std::move(faults));
    front_ = std::make_unique<emu::TcpFront>(*engine_, form);
    std::string error;
    ASSERT_TRUE(front_->Start(&error)) << error;
    ASSERT_NE(front_->Port(), 0);
    EXPECT_EQ(front_->Ready(), "127.0.0.1:" + std::to_string(front_->Port()));
    fd_ = emutest::ConnectLoopback(front_->Port());
    ASSERT_GE(fd_, 0);
  }
  // The client socket is closed before the front is destroyed.
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
    front_.reset();
  }

  std::unique_ptr<emu::Engine> engine_;
  std::unique_ptr<emu::TcpFront> front_;
  int fd_ = -1;
};

// A request written in two pieces gets nothing within 100 ms until the second piece completes it.
// The plain answer is address, two-byte length and data, with no check byte. After restarting in
// envelope form, the identity answer comes back plain: length 0x11 = 17, the fifteen identity
// bytes plus the status word.
TEST_F(TcpFrontTest, PlainAndEnvelopedRequestsGetThePlainAnswer) {
  Serve(emu::TcpForm::kPlain);
  // The request arrives in two pieces; the answer comes once it is whole.
  ASSERT_TRUE(emutest::WriteBytes(fd_, Hex("12 00 05 00 B0")));
  EXPECT_TRUE(ReadUpTo(fd_, 1, 100).empty());
  ASSERT_TRUE(emutest::WriteBytes(fd_, Hex("00 00 04 A3")));
  EXPECT_EQ(emu::ToHex(ReadUpTo(fd_, 9, kWaitMs)), "12 00 06 00 01 02 03 90 00");
  EXPECT_EQ(emu::ToHex(engine_->Commands().at(0)), "00 B0 00 00 04");

  ::close(fd_);
  front_.reset();
  Serve(emu::TcpForm::kEnvelope);
  ASSERT_TRUE(emutest::WriteBytes(fd_, emu::EnvelopeRequest(0x12, Hex("00 19 00 00 00"))));
  const Bytes answer = ReadUpTo(fd_, 20, kWaitMs);
  EXPECT_EQ(emu::ToHex(Bytes(answer.begin(), answer.begin() + 3)), "12 00 11");
  EXPECT_EQ(std::string(answer.begin() + 3, answer.end() - 2), "EMULATED READER");
}

// An envelope front that receives a bare plain request closes that connection, and a new
// connection is served normally.
TEST_F(TcpFrontTest, BytesThatAreNoRequestCloseTheConnection) {
  Serve(emu::TcpForm::kEnvelope);
  ASSERT_TRUE(emutest::WriteBytes(fd_, emu::PlainRequest(0x12, Hex("00 B0 00 00 04"))));
  EXPECT_TRUE(emutest::PeerClosed(fd_, kWaitMs));
  // The front keeps serving other connections.
  const int again = emutest::ConnectLoopback(front_->Port());
  ASSERT_GE(again, 0);
  ASSERT_TRUE(emutest::WriteBytes(again, emu::EnvelopeRequest(0x12, Hex("00 B0 00 00 01"))));
  EXPECT_EQ(emu::ToHex(ReadUpTo(again, 6, kWaitMs)), "12 00 03 00 90 00");
  ::close(again);
}

// Each fault covers one exchange of the same 7-byte answer. short:4 sends only the first 4 bytes.
// overlong:5 writes length 09 (4+5) before the usual 4 bytes. split:3:400 arrives in pieces with
// 400 ms pauses. silence sends nothing within 200 ms. close sends three bytes and then closes. All
// five count as exchanges.
TEST_F(TcpFrontTest, FaultsShapeTheAnswer) {
  Serve(emu::TcpForm::kPlain,
        Faults({"short:4@1", "overlong:5@2", "split:3:400@3", "silence@4", "close@5"}));
  const Bytes request = emu::PlainRequest(0x12, Hex("00 B0 00 00 02"));
  const char* whole = "12 00 04 00 01 90 00";

  ASSERT_TRUE(emutest::WriteBytes(fd_, request));
  EXPECT_EQ(emu::ToHex(ReadUpTo(fd_, 7, 300)), "12 00 04 00");

  ASSERT_TRUE(emutest::WriteBytes(fd_, request));
  EXPECT_EQ(emu::ToHex(ReadUpTo(fd_, 7, kWaitMs)), "12 00 09 00 01 90 00");

  // Split: the first piece arrives alone, the rest after the pauses (long enough that a
  // busy machine still reads the first piece before the second is written).
  ASSERT_TRUE(emutest::WriteBytes(fd_, request));
  const Bytes first = ReadUpTo(fd_, 7, 150);
  EXPECT_LT(first.size(), 7u);
  Bytes all = first;
  const Bytes rest = ReadUpTo(fd_, 7 - first.size(), kWaitMs);
  all.insert(all.end(), rest.begin(), rest.end());
  EXPECT_EQ(emu::ToHex(all), whole);

  ASSERT_TRUE(emutest::WriteBytes(fd_, request));
  EXPECT_TRUE(ReadUpTo(fd_, 1, 200).empty());

  ASSERT_TRUE(emutest::WriteBytes(fd_, request));
  EXPECT_EQ(emu::ToHex(ReadUpTo(fd_, 7, kWaitMs)), "12 00 04");
  EXPECT_TRUE(emutest::PeerClosed(fd_, kWaitMs));
  EXPECT_EQ(engine_->Exchanges(), 5u);
}

TEST(TcpProgramTest, ServesUntilTerminatedAndExitsZero) {
  testsupport::EmulatorProcess program;
  ASSERT_TRUE(program.Start({"--tcp", "plain", "--listen", "127.0.0.1:0", "--fault", "busy@1"}))
      << program.Error();
  const std::string prefix = "127.0.0.1:";
  ASSERT_EQ(program.Ready().rfind(prefix, 0), 0u) << program.Ready();
  const int fd = emutest::ConnectLoopback(
      static_cast<std::uint16_t>(std::stoi(program.Ready().substr(prefix.size()))));
  ASSERT_GE(fd, 0);
  const Bytes request = emu::PlainRequest(0x12, Hex("00 B0 00 00 01"));
  ASSERT_TRUE(emutest::WriteBytes(fd, request));
  EXPECT_EQ(emu::ToHex(ReadUpTo(fd, 5, kWaitMs)), "12 00 02 6F F0");
  ASSERT_TRUE(emutest::WriteBytes(fd, request));
  EXPECT_EQ(emu::ToHex(ReadUpTo(fd, 6, kWaitMs)), "12 00 03 00 90 00");
  ::close(fd);
  const int status = program.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// An unknown TCP form makes the program exit before it prints a ready line, so Start returns false
// and its error says so.
TEST(TcpProgramTest, BadArgumentsFailBeforeTheReadyLine) {
  testsupport::EmulatorProcess program;
  EXPECT_FALSE(program.Start({"--tcp", "sideways"}));
  EXPECT_NE(program.Error().find("exited before it was ready"), std::string::npos)
      << program.Error();
}

}  // namespace
