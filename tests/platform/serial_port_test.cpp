// The Linux serial-port facility and the byte stream's per-handle read time-out, on a real
// pseudo-terminal whose slave is reached as COM3 through a port alias.

#include "platform/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>


#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/byte_stream.h"
#include "tests/support/port_alias.h"
#include "tests/support/pseudo_terminal.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::OsHandle;
using platform::SerialParity;
using platform::SerialSettings;

const std::string kCom3 = "\\\\.\\COM3";

class SerialPortTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (port_ >= 0) Close(port_);
  }

  OsHandle OpenPort() {
    port_ = serial.Open(kCom3);
    return port_;
  }
  void Close(OsHandle h) {
    serial.Release(h);
    stream.Close(h);
    if (h == port_) port_ = -1;
  }
  // What the master side has received within `ms`.
  Bytes Drain(int ms = 200) {
    Bytes got;
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0) {
      std::uint8_t buf[256];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
      ms = 50;
    }
    return got;
  }

  platform::SerialPort& serial = platform::RealSerialPort();
  platform::ByteStream& stream = platform::RealByteStream();
  testsupport::PseudoTerminal pty_;
  const int master_ = pty_.master();
  const std::string slave_ = pty_.slave();
  testsupport::PortAlias alias_{"com3", slave_};
  OsHandle port_ = -1;
};

TEST_F(SerialPortTest, SettingsRoundTripIncludingFreeRates) {
  const OsHandle h = OpenPort();
  ASSERT_GE(h, 0);
  const SerialSettings cases[] = {
      {9600, 8, SerialParity::kNone, false, 2, false, false, false},
      {38400, 8, SerialParity::kEven, true, 1, false, false, true},
      {57600, 7, SerialParity::kOdd, true, 2, true, true, false},
      {250000, 8, SerialParity::kNone, false, 1, false, false, false},  // no B-constant
      {115200, 8, SerialParity::kNone, false, 1, false, false, false},  // back to a B-constant
  };
  for (const SerialSettings& want : cases) {
    ASSERT_TRUE(serial.SetSettings(h, want)) << want.baud;
    SerialSettings got;
    ASSERT_TRUE(serial.GetSettings(h, got));
    // A pseudo-terminal always runs 8 bits without parity, whatever it is told.
    SerialSettings onPty = want;
    onPty.dataBits = 8;
    onPty.parity = SerialParity::kNone;
    EXPECT_EQ(got, onPty) << want.baud;
  }
  // The C library's view agrees for a B-constant rate.
  ASSERT_TRUE(serial.SetSettings(h, cases[1]));
  termios t{};
  ASSERT_EQ(::tcgetattr(static_cast<int>(h), &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), speed_t{B38400});
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_NE(t.c_cflag & CLOCAL, 0u);
  // A rate of 0 would hang up the line: refused.
  SerialSettings zero = cases[0];
  zero.baud = 0;
  EXPECT_FALSE(serial.SetSettings(h, zero));
}

TEST_F(SerialPortTest, RawLineCarriesEveryByteUnchanged) {
  const OsHandle h = OpenPort();
  ASSERT_GE(h, 0);
  ASSERT_TRUE(serial.SetSettings(h, {9600, 8, SerialParity::kNone, false, 2, false, false, false}));
  ASSERT_TRUE(stream.SetReadTimeout(h, 500));
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);

  ASSERT_EQ(::write(master_, all.data(), all.size()), 256);
  Bytes in;
  for (int i = 0; i < 256; ++i) {
    std::uint8_t b = 0;
    std::uint32_t n = 0;
    ASSERT_TRUE(stream.Read(h, &b, 1, &n));
    ASSERT_EQ(n, 1u) << "byte " << i << " lost";
    in.push_back(b);
  }
  EXPECT_EQ(in, all);

  std::uint32_t written = 0;
  ASSERT_TRUE(stream.Write(h, all.data(), 256, &written));
  EXPECT_EQ(written, 256u);
  EXPECT_EQ(Drain(), all);
}

TEST_F(SerialPortTest, OneByteReadEndsEmptyAtTheTimeOut) {
  const OsHandle h = OpenPort();
  ASSERT_GE(h, 0);
  ASSERT_TRUE(serial.SetSettings(h, {9600, 8, SerialParity::kNone, false, 2, false, false, false}));
  // The usual small descriptor, and one beyond the table of small ones.
  const int high = ::fcntl(static_cast<int>(h), F_DUPFD_CLOEXEC, 1500);
  ASSERT_GE(high, 1500);
  for (const OsHandle fd : {h, OsHandle{high}}) {
    ASSERT_TRUE(stream.SetReadTimeout(fd, 80));
    std::uint8_t b = 0;
    std::uint32_t n = 7;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(stream.Read(fd, &b, 1, &n));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(n, 0u) << fd;
    EXPECT_GE(waited, std::chrono::milliseconds(80)) << fd;

    // A byte that arrives within the time-out is read.
    ASSERT_EQ(::write(master_, "\x5A", 1), 1);
    ASSERT_TRUE(stream.Read(fd, &b, 1, &n));
    EXPECT_EQ(n, 1u) << fd;
    EXPECT_EQ(b, 0x5A) << fd;
  }
  EXPECT_TRUE(stream.Close(high));
}

TEST_F(SerialPortTest, PurgeDiscardsPendingInput) {
  const OsHandle h = OpenPort();
  ASSERT_GE(h, 0);
  ASSERT_TRUE(serial.SetSettings(h, {9600, 8, SerialParity::kNone, false, 2, false, false, false}));
  ASSERT_TRUE(stream.SetReadTimeout(h, 50));
  ASSERT_EQ(::write(master_, "stale", 5), 5);
  ::usleep(20000);  // let the line discipline take the bytes in
  ASSERT_TRUE(serial.Purge(h));
  std::uint8_t b = 0;
  std::uint32_t n = 0;
  ASSERT_TRUE(stream.Read(h, &b, 1, &n));
  EXPECT_EQ(n, 0u);
}

TEST_F(SerialPortTest, MissingOrUnsuitableNodesDoNotOpen) {
  EXPECT_EQ(serial.Open("\\\\.\\COM0"), platform::kInvalidOsHandle);
  EXPECT_EQ(serial.Open("COM3"), platform::kInvalidOsHandle);
  char file[] = "/tmp/not_a_port_XXXXXX";
  const int fd = ::mkstemp(file);
  ASSERT_GE(fd, 0);
  ::close(fd);
  testsupport::PortAlias notATerminal("com4", file);
  EXPECT_EQ(serial.Open("\\\\.\\COM4"), platform::kInvalidOsHandle);
  testsupport::PortAlias missing("com5", "/dev/no_such_port");
  EXPECT_EQ(serial.Open("\\\\.\\COM5"), platform::kInvalidOsHandle);
  ::unlink(file);
}

// The port is held without sharing, and is free again right after its close although the
// pseudo-terminal's master stays open. Run as an ordinary user (a forked child that drops
// root, since TIOCEXCL does not bind root), which is how the facility is used in practice.
TEST_F(SerialPortTest, PortIsExclusiveAndFreeAgainRightAfterClose) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(slave_.c_str(), 65534, 65534), 0) << std::strerror(errno);
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!testsupport::BecomeNobody()) ::_exit(2);
    if (::geteuid() == 0) ::_exit(3);
    const OsHandle first = serial.Open(kCom3);
    if (first < 0) ::_exit(10);
    const int other = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (other >= 0 || errno != EBUSY) ::_exit(11);  // another program is kept out
    if (serial.Open(kCom3) >= 0) ::_exit(12);          // and so is a second open of ours
    serial.Release(first);
    stream.Close(first);
    const OsHandle again = serial.Open(kCom3);          // at once, master still open
    if (again < 0) ::_exit(13);
    serial.Release(again);
    stream.Close(again);
    const int after = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (after < 0) ::_exit(14);
    ::close(after);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const char* steps[] = {"", "", "could not drop root", "still root", "", "", "", "", "", "",
                         "first open failed", "another open of the node got through",
                         "a second open of ours got through", "reopen after close refused",
                         "the node stayed exclusive after close"};
  const int code = WEXITSTATUS(status);
  EXPECT_EQ(code, 0) << (code < 15 ? steps[code] : "unknown");
}

TEST_F(SerialPortTest, RootIsKeptOutByTheLock) {
  const OsHandle h = OpenPort();
  ASSERT_GE(h, 0);
  EXPECT_EQ(serial.Open(kCom3), platform::kInvalidOsHandle);
  Close(h);
  const OsHandle again = OpenPort();
  EXPECT_GE(again, 0);
}

}  // namespace
