// The vpcd front against a listener that speaks vpcd's side of the socket protocol.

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

// This is the deadline for accepts and for answers that should arrive.
constexpr int kWaitMs = 3000;

// vpcd's end: listens on a free loopback port and accepts the card's connections.
class FakeVpcd {
 public:
  // The zeroed address leaves the port at 0, so bind picks a free loopback port, and getsockname
  // reads that port back into a. A failure is recorded without stopping construction.
  FakeVpcd() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    port_ = ntohs(a.sin_port);
  }
  ~FakeVpcd() {
    if (card_ >= 0) ::close(card_);
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }
  // Waits for the card to connect.
  bool Accept(int millis = kWaitMs) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, millis) != 1) return false;
    if (card_ >= 0) ::close(card_);
    card_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return card_ >= 0;
  }
  // Sends one message the way vpcd does: the length first, then the payload.
  std::string Send(const char* payload, std::size_t answerSize, int millis = kWaitMs) {
    const Bytes bytes = Hex(payload);
    // The length is two bytes, high byte first: the one-byte payload "04" is preceded by 00 01.
    const Bytes length{static_cast<std::uint8_t>(bytes.size() >> 8),
                       static_cast<std::uint8_t>(bytes.size() & 0xFF)};
    EXPECT_TRUE(emutest::WriteBytes(card_, length));
    EXPECT_TRUE(emutest::WriteBytes(card_, bytes));
    return emu::ToHex(ReadUpTo(card_, answerSize, millis));
  }
  void Drop() {
    ::close(card_);
    card_ = -1;
  }
  int card() const { return card_; }

 private:
  int listener_ = -1;
  int card_ = -1;
  std::uint16_t port_ = 0;
};

// Control message 04 gets the ATR in a length-prefixed answer, while 01 (power on) and 02 (reset)
// get none, and the reset drops the pending announcement. Only the four APDUs count as exchanges;
// the three control messages do not.
TEST(VpcdFrontTest, ControlCodesAndCommands) {
  FakeVpcd vpcd;
  emu::Engine engine;
  emu::VpcdFront front(engine, "127.0.0.1", vpcd.port());
  std::string error;
  ASSERT_TRUE(front.Start(&error)) << error;
  ASSERT_TRUE(vpcd.Accept());
  EXPECT_TRUE(front.Connected());
  EXPECT_EQ(front.Ready(), "127.0.0.1:" + std::to_string(vpcd.port()));

  EXPECT_EQ(vpcd.Send("04", 7), "00 05 3B 80 80 01 01");
  EXPECT_EQ(vpcd.Send("01", 1, 100), "");  // power on: no answer
  EXPECT_EQ(vpcd.Send("00 CA 00 00 02", 4), "00 02 61 02");
  EXPECT_EQ(vpcd.Send("00 C0 00 00 02", 6), "00 04 00 01 90 00");
  EXPECT_EQ(vpcd.Send("00 CA 00 00 02", 4), "00 02 61 02");
  EXPECT_EQ(vpcd.Send("02", 1, 100), "");  // reset: the announced bytes are gone
  EXPECT_EQ(vpcd.Send("00 C0 00 00 02", 4), "00 02 69 85");
  EXPECT_EQ(engine.Exchanges(), 4u);
}

// close@1 sends part of the first answer and drops the connection. The front connects again and
// answers the ATR request with the ATR it was given. After vpcd drops the card it reconnects once
// more, and the fault no longer applies.
TEST(VpcdFrontTest, ReconnectsAfterVpcdOrACloseFaultDropsTheCard) {
  FakeVpcd vpcd;
  emu::Engine engine(emu::Card(), Faults({"close@1"}));
  emu::VpcdFront front(engine, "127.0.0.1", vpcd.port(), Hex("3B 00"));
  std::string error;
  ASSERT_TRUE(front.Start(&error)) << error;
  ASSERT_TRUE(vpcd.Accept());
  EXPECT_EQ(vpcd.Send("00 B0 00 00 02", 6), "00 04 00");  // half, then closed
  EXPECT_TRUE(emutest::PeerClosed(vpcd.card(), kWaitMs));
  ASSERT_TRUE(vpcd.Accept());
  EXPECT_EQ(vpcd.Send("04", 4), "00 02 3B 00");
  vpcd.Drop();  // pcscd going away
  ASSERT_TRUE(vpcd.Accept());
  EXPECT_EQ(vpcd.Send("00 B0 00 00 02", 6), "00 04 00 01 90 00");
}

// The listener is destroyed at the end of the block, so nothing listens on its port. Start must
// fail with an error naming that address.
TEST(VpcdFrontTest, StartFailsWhenNoVpcdListens) {
  std::uint16_t port = 0;
  {
    FakeVpcd closed;  // a port that was free a moment ago
    port = closed.port();
  }
  emu::Engine engine;
  emu::VpcdFront front(engine, "127.0.0.1", port, emu::VpcdFront::DefaultAtr(), 300);
  std::string error;
  EXPECT_FALSE(front.Start(&error));
  EXPECT_NE(error.find("cannot connect to vpcd at 127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << error;
}

// --atr sets the ATR returned for control 04, and the ready line is the vpcd address. Stopping the
// program closes its connection.
TEST(VpcdProgramTest, ConnectsAndPrintsTheAddress) {
  FakeVpcd vpcd;
  testsupport::EmulatorProcess program;
  const std::string address = "127.0.0.1:" + std::to_string(vpcd.port());
  ASSERT_TRUE(program.Start({"--vpcd", address, "--atr", "3B 02 14 50"})) << program.Error();
  EXPECT_EQ(program.Ready(), address);
  ASSERT_TRUE(vpcd.Accept());
  EXPECT_EQ(vpcd.Send("04", 6), "00 04 3B 02 14 50");
  const int status = program.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_TRUE(emutest::PeerClosed(vpcd.card(), kWaitMs));  // the card is taken out
}

}  // namespace
