// The Linux byte stream on real descriptors: a port whose other side is gone fails its read
// instead of ending it empty, and a socket whose peer is gone fails its write instead of
// raising SIGPIPE, whatever the descriptor number was used for before.

#include "platform/byte_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "tests/support/pseudo_terminal.h"

namespace {

using platform::OsHandle;
using Steady = std::chrono::steady_clock;

std::atomic<int> sigpipes{0};

// Counts SIGPIPE instead of dying of it, for the test's duration.
class SigpipeCounter {
 public:
  SigpipeCounter() {
    struct sigaction count {};
    count.sa_handler = [](int) { ++sigpipes; };
    ::sigemptyset(&count.sa_mask);
    ::sigaction(SIGPIPE, &count, &old_);
    sigpipes = 0;
  }
  ~SigpipeCounter() { ::sigaction(SIGPIPE, &old_, nullptr); }

 private:
  struct sigaction old_ {};
};

class ByteStreamTest : public ::testing::Test {
 protected:
  // The slave side of the test's pseudo-terminal, opened as a port is (blocking, no
  // controlling terminal), with a read time-out.
  OsHandle OpenSlave(std::uint32_t timeoutMs) {
    const int fd = ::open(pty_.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(stream.SetReadTimeout(fd, timeoutMs));
    return fd;
  }
  // One read of one byte: its result, the bytes read and how long it took.
  struct Outcome {
    bool ok;
    std::uint32_t read;
    Steady::duration took;
  };
  Outcome ReadOne(OsHandle h) {
    std::uint8_t byte = 0;
    std::uint32_t n = 99;
    const auto start = Steady::now();
    const bool ok = stream.Read(h, &byte, 1, &n);
    return {ok, n, Steady::now() - start};
  }

  platform::ByteStream& stream = platform::RealByteStream();
  testsupport::PseudoTerminal pty_;
};

TEST_F(ByteStreamTest, APortWhoseOtherSideClosedFailsItsReadAtOnce) {
  const OsHandle h = OpenSlave(5000);
  const Outcome silent = [&] {
    EXPECT_TRUE(stream.SetReadTimeout(h, 50));
    return ReadOne(h);
  }();
  EXPECT_TRUE(silent.ok);  // a time-out is an empty read, not a failure
  EXPECT_EQ(silent.read, 0u);
  ASSERT_TRUE(stream.SetReadTimeout(h, 5000));

  pty_.CloseMaster();
  for (int i = 0; i < 3; ++i) {
    const Outcome gone = ReadOne(h);
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.read, 0u);
    EXPECT_LT(gone.took, std::chrono::milliseconds(1000));
  }
  EXPECT_TRUE(stream.Close(h));
}

// What a USB unplug does to a tty: the kernel hangs it up. Needs root (CAP_SYS_ADMIN).
TEST_F(ByteStreamTest, APortThatWasHungUpFailsItsReadAtOnce) {
  ASSERT_EQ(::geteuid(), 0u) << "TIOCVHANGUP needs root: run the suite as root, as CI does";
  const OsHandle h = OpenSlave(5000);
  const int other = ::open(pty_.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::ioctl(other, TIOCVHANGUP), 0) << std::strerror(errno);
  ::close(other);
  const Outcome gone = ReadOne(h);
  EXPECT_FALSE(gone.ok);
  EXPECT_LT(gone.took, std::chrono::milliseconds(1000));
  EXPECT_TRUE(stream.Close(h));
}

// The relaying service's pipe for a serial reader is a Unix socket with a read time-out: its
// peer gone, a write fails (no SIGPIPE) and a read fails (end of stream).
TEST_F(ByteStreamTest, ASocketWithAReadTimeOutIsStillASocket) {
  const SigpipeCounter counter;
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  ASSERT_TRUE(stream.SetReadTimeout(fds[0], 5000));
  ::close(fds[1]);
  const std::uint8_t byte = 0x42;
  std::uint32_t written = 99;
  EXPECT_FALSE(stream.Write(fds[0], &byte, 1, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(sigpipes, 0);
  const Outcome gone = ReadOne(fds[0]);
  EXPECT_FALSE(gone.ok);
  EXPECT_LT(gone.took, std::chrono::milliseconds(1000));
  EXPECT_TRUE(stream.Close(fds[0]));
}

// A closed descriptor is forgotten: a socket that gets its number is written as a socket and
// has no read time-out of its predecessor.
TEST_F(ByteStreamTest, ADescriptorNumberUsedAgainStartsAfresh) {
  const SigpipeCounter counter;
  const OsHandle port = OpenSlave(40);
  const std::uint8_t byte = 0x42;
  std::uint32_t written = 0;
  ASSERT_TRUE(stream.Write(port, &byte, 1, &written));  // known as a port from now on
  ASSERT_TRUE(stream.Close(port));

  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  ASSERT_EQ(fds[0], port) << "the socket should have taken the port's number";
  // No time-out: a read waits for data, and end of stream is an empty read.
  ASSERT_EQ(::write(fds[1], "\x01", 1), 1);
  ::close(fds[1]);
  const Outcome data = ReadOne(fds[0]);
  EXPECT_TRUE(data.ok);
  EXPECT_EQ(data.read, 1u);
  const Outcome end = ReadOne(fds[0]);
  EXPECT_TRUE(end.ok);
  EXPECT_EQ(end.read, 0u);
  // Written as a socket: the peer gone, the write fails without a signal.
  EXPECT_FALSE(stream.Write(fds[0], &byte, 1, &written));
  EXPECT_EQ(sigpipes, 0);
  EXPECT_TRUE(stream.Close(fds[0]));
}

}  // namespace
