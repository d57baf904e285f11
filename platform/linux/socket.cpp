// TCP client sockets on Linux. Sockets are non-blocking from creation: connect, send and
// receive wait in poll, so every wait ends at its limit (a plain blocking connect would wait
// for the kernel's SYN retries, about two minutes).

#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "devicelink/last_error.h"

namespace platform {

bool ParseIpv4Address(const std::string& text, std::uint32_t* address) {
  in_addr parsed{};
  if (::inet_aton(text.c_str(), &parsed) == 0) return false;
  if (address != nullptr) *address = ntohl(parsed.s_addr);
  return true;
}

namespace {

bool ValidFd(OsHandle handle) { return handle >= 0 && handle <= 0x7FFFFFFF; }

// The end of a wait of `limitMs` from now, on the monotonic clock.
class Deadline {
 public:
  explicit Deadline(std::uint32_t limitMs)
      : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs)) {}
  std::uint32_t LeftMs() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end_ - std::chrono::steady_clock::now());
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(left.count(), 0, INT32_MAX));
  }

 private:
  std::chrono::steady_clock::time_point end_;
};

// Waits until `fd` is ready for `events` or `deadline` passes. kFailed on an error of the
// wait itself; readiness with an error flag is left to the following call to report. The
// deadline is the caller's, taken before its first wait: a signal that cuts a wait short
// never stretches the whole.
SocketIo WaitReady(int fd, short events, const Deadline& deadline) {
  pollfd p{fd, events, 0};
  int n;
  do {
    n = ::poll(&p, 1, static_cast<int>(deadline.LeftMs()));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return SocketIo::kFailed;
  return n == 0 ? SocketIo::kTimedOut : SocketIo::kOk;
}

// Records why a connect failed ("connection refused: 127.0.0.1:9500") for DeviceLastError.
SocketIo ConnectFailed(std::uint32_t address, std::uint16_t port, int err) {
  const std::string peer = std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) +
                           "." + std::to_string((address >> 8) & 0xFF) + "." +
                           std::to_string(address & 0xFF) + ":" + std::to_string(port);
  if (err == ECONNREFUSED) {
    devicelink::SetLastError("connection refused: " + peer);
  } else {
    devicelink::SetLastErrorFromErrno("connect", peer, err);
  }
  return SocketIo::kFailed;
}

class LinuxSockets final : public Sockets {
 public:
  OsHandle Create() override {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return kInvalidOsHandle;
    // One request and one answer at a time: send each at once.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
  }

  SocketIo Connect(OsHandle socket, std::uint32_t address, std::uint16_t port,
                   std::uint32_t limitMs) override {
    if (!ValidFd(socket)) return SocketIo::kFailed;
    const int fd = static_cast<int>(socket);
    const Deadline deadline(limitMs);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(address);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
      return SocketIo::kOk;
    }
    if (errno != EINPROGRESS && errno != EINTR) return ConnectFailed(address, port, errno);
    const SocketIo ready = WaitReady(fd, POLLOUT, deadline);
    if (ready != SocketIo::kOk) return ready;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      return ConnectFailed(address, port, error != 0 ? error : errno);
    }
    return SocketIo::kOk;
  }

  SocketIo Send(OsHandle socket, std::span<const std::uint8_t> data,
                std::uint32_t limitMs) override {
    if (!ValidFd(socket)) return SocketIo::kFailed;
    const int fd = static_cast<int>(socket);
    const Deadline deadline(limitMs);
    std::size_t sent = 0;
    while (sent < data.size()) {
      const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        devicelink::SetLastErrorFromErrno("send", "", errno);
        return SocketIo::kFailed;
      }
      const SocketIo ready = WaitReady(fd, POLLOUT, deadline);
      if (ready != SocketIo::kOk) return ready;
    }
    return SocketIo::kOk;
  }

  SocketIo Receive(OsHandle socket, std::span<std::uint8_t> into, std::size_t* received,
                   std::uint32_t limitMs) override {
    if (received != nullptr) *received = 0;
    if (!ValidFd(socket) || into.empty()) return SocketIo::kFailed;
    const int fd = static_cast<int>(socket);
    // A limit of 0 takes only what is there already (the look for stray bytes before every
    // request): one non-blocking receive, without a wait or a clock.
    const bool look = limitMs == 0;
    const std::optional<Deadline> deadline =
        look ? std::nullopt : std::optional<Deadline>(std::in_place, limitMs);
    for (;;) {
      // Wait first: an answer is rarely there the moment it is asked for.
      if (!look) {
        const SocketIo ready = WaitReady(fd, POLLIN, *deadline);
        if (ready != SocketIo::kOk) return ready;
      }
      const ssize_t n = ::recv(fd, into.data(), into.size(), look ? MSG_DONTWAIT : 0);
      if (n > 0) {
        if (received != nullptr) *received = static_cast<std::size_t>(n);
        return SocketIo::kOk;
      }
      if (n == 0) {
        devicelink::SetLastError("the reader closed the connection");
        return SocketIo::kClosed;
      }
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        devicelink::SetLastErrorFromErrno("recv", "", errno);
        return SocketIo::kFailed;
      }
      if (look || deadline->LeftMs() == 0) return SocketIo::kTimedOut;  // nothing there (yet)
    }
  }

  bool Close(OsHandle socket) override {
    if (!ValidFd(socket)) return false;
    return ::close(static_cast<int>(socket)) == 0;
  }
};

}  // namespace

Sockets& RealSockets() {
  static LinuxSockets sockets;
  return sockets;
}

}  // namespace platform
