// The Linux socket facility on loopback: address texts, connecting (accepted, refused, not
// answered in time), sending, receiving with a limit, and a peer that goes away.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <cstdint>
#include <vector>

#include "platform/socket.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::SocketIo;

constexpr std::uint32_t kLoopback = 0x7F000001;

// A listening socket on 127.0.0.1 at a port the system chooses.
struct Listener {
  explicit Listener(int backlog = 4) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    socklen_t size = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    port = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
  int Accept() const { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }

  int fd = -1;
  std::uint16_t port = 0;
};

class SocketTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (platform::OsHandle s : made_) sockets.Close(s);
  }
  platform::OsHandle Make() {
    const platform::OsHandle s = sockets.Create();
    EXPECT_NE(s, platform::kInvalidOsHandle);
    made_.push_back(s);
    return s;
  }
  SocketIo Receive(platform::OsHandle s, Bytes& into, std::uint32_t limitMs) {
    Bytes buffer(64);
    std::size_t n = 0;
    const SocketIo io = sockets.Receive(s, buffer, &n, limitMs);
    into.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    return io;
  }

  platform::Sockets& sockets = platform::RealSockets();
  std::vector<platform::OsHandle> made_;
};

TEST(Ipv4AddressText, Forms) {
  const struct {
    const char* text;
    bool valid;
    std::uint32_t address;
  } cases[] = {
      {"127.0.0.1", true, kLoopback},       {"127.1", true, kLoopback},
      {"127.0.1", true, kLoopback},         {"2130706433", true, kLoopback},
      {"0x7F.0.0.1", true, kLoopback},      {"0177.0.0.1", true, kLoopback},
      {"192.168.1.20", true, 0xC0A80114},   {"255.255.255.255", true, 0xFFFFFFFF},
      {"", false, 0},                       {"localhost", false, 0},
      {"127.0.0.256", false, 0},            {"1.2.3.4.5", false, 0},
      {"127.0.0.1x", false, 0},             {"08.0.0.1", false, 0},
      {"127..1", false, 0},
  };
  for (const auto& c : cases) {
    std::uint32_t address = 0;
    EXPECT_EQ(platform::ParseIpv4Address(c.text, &address), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(address, c.address) << c.text;
    }
  }
}

TEST_F(SocketTest, ExchangeWithAPeer) {
  Listener listener;
  const platform::OsHandle s = Make();
  ASSERT_EQ(sockets.Connect(s, kLoopback, listener.port, 2000), SocketIo::kOk);
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);

  const Bytes request = {0x12, 0x00, 0x01, 0xA4, 0xB7};
  ASSERT_EQ(sockets.Send(s, request, 2000), SocketIo::kOk);
  Bytes got(16);
  ASSERT_EQ(::recv(peer, got.data(), got.size(), 0), static_cast<ssize_t>(request.size()));
  got.resize(request.size());
  EXPECT_EQ(got, request);

  // Nothing there: the receive ends at its limit.
  Bytes answer;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Receive(s, answer, 100), SocketIo::kTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  EXPECT_TRUE(answer.empty());

  const Bytes reply = {0x00, 0x00, 0x02, 0x90, 0x00};
  ASSERT_EQ(::send(peer, reply.data(), reply.size(), 0), static_cast<ssize_t>(reply.size()));
  EXPECT_EQ(Receive(s, answer, 2000), SocketIo::kOk);
  EXPECT_EQ(answer, reply);

  // The peer goes away: receives report the close, sends fail without a signal.
  ::close(peer);
  EXPECT_EQ(Receive(s, answer, 2000), SocketIo::kClosed);
  SocketIo sent = SocketIo::kOk;
  for (int i = 0; i < 20 && sent == SocketIo::kOk; ++i) {
    sent = sockets.Send(s, request, 2000);
    ::usleep(10000);
  }
  EXPECT_EQ(sent, SocketIo::kFailed);
}

TEST_F(SocketTest, RefusedConnection) {
  std::uint16_t port = 0;
  {
    Listener gone;
    port = gone.port;
  }
  const platform::OsHandle s = Make();
  EXPECT_EQ(sockets.Connect(s, kLoopback, port, 2000), SocketIo::kFailed);
}

// A listener whose queue of unaccepted connections is full drops further connection
// requests, so a connect to it waits: it must end at its limit.
TEST_F(SocketTest, ConnectEndsAtItsLimit) {
  Listener full(0);
  SocketIo io = SocketIo::kOk;
  // Fill the queue; the first connect that does not complete at once is the one to time.
  for (int i = 0; i < 8 && io == SocketIo::kOk; ++i) {
    const auto start = std::chrono::steady_clock::now();
    io = sockets.Connect(Make(), kLoopback, full.port, 300);
    if (io == SocketIo::kTimedOut) {
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    }
  }
  EXPECT_EQ(io, SocketIo::kTimedOut);
}

// Runs `wait` while another thread interrupts it with a signal (a handler without
// SA_RESTART, as a program's own handlers may be) `afterMs` into it; returns how long it took.
std::chrono::milliseconds WaitInterruptedAfter(int afterMs, const std::function<void()>& wait) {
  struct sigaction quiet {};
  quiet.sa_handler = [](int) {};
  ::sigemptyset(&quiet.sa_mask);
  struct sigaction old {};
  ::sigaction(SIGUSR1, &quiet, &old);
  const pthread_t waiter = ::pthread_self();
  std::thread interrupter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    ::pthread_kill(waiter, SIGUSR1);
  });
  const auto start = std::chrono::steady_clock::now();
  wait();
  const auto took = std::chrono::steady_clock::now() - start;
  interrupter.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  return std::chrono::duration_cast<std::chrono::milliseconds>(took);
}

// A signal late in a wait does not start the wait over: the whole ends at its limit, not at
// the limit after the signal.
TEST_F(SocketTest, ASignalDoesNotStretchAWait) {
  Listener listener;
  const platform::OsHandle s = Make();
  ASSERT_EQ(sockets.Connect(s, kLoopback, listener.port, 2000), SocketIo::kOk);
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  Bytes answer;
  SocketIo io = SocketIo::kOk;
  const auto received = WaitInterruptedAfter(300, [&] { io = Receive(s, answer, 400); });
  EXPECT_EQ(io, SocketIo::kTimedOut);
  EXPECT_GE(received, std::chrono::milliseconds(390));
  EXPECT_LT(received, std::chrono::milliseconds(600)) << "the signal restarted the wait";
  ::close(peer);

  Listener full(0);
  io = SocketIo::kOk;
  for (int i = 0; i < 8 && io == SocketIo::kOk; ++i) {
    const platform::OsHandle c = Make();
    const auto connected = WaitInterruptedAfter(300, [&] { io = sockets.Connect(c, kLoopback, full.port, 400); });
    if (io == SocketIo::kTimedOut) {
      EXPECT_LT(connected, std::chrono::milliseconds(600)) << "the signal restarted the wait";
    }
  }
  EXPECT_EQ(io, SocketIo::kTimedOut);
}

TEST_F(SocketTest, InvalidSocketsFail) {
  Bytes into(4);
  std::size_t n = 7;
  EXPECT_EQ(sockets.Connect(platform::kInvalidOsHandle, kLoopback, 1, 10), SocketIo::kFailed);
  EXPECT_EQ(sockets.Send(platform::kInvalidOsHandle, into, 10), SocketIo::kFailed);
  EXPECT_EQ(sockets.Receive(platform::kInvalidOsHandle, into, &n, 10), SocketIo::kFailed);
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(sockets.Close(platform::kInvalidOsHandle));
}

}  // namespace
