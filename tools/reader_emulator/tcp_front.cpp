/*
 * Runs a listening IPv4 socket and its accepted connections on the front's one thread. Serve polls
 * the wake descriptor, the listener and every connection together. Receive appends arriving bytes
 * to that connection's own buffer and answers each complete request through the engine. A
 * connection is closed as soon as Receive returns false. Because each connection buffers its own
 * partial request, bytes from different hosts never mix. Open turns port 0 into the port the
 * kernel chose, before Ready() is printed.
 */
#include "tools/reader_emulator/tcp_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "tools/reader_emulator/framing.h"

namespace emu {

TcpFront::TcpFront(Engine& engine, TcpForm form, std::string host, std::uint16_t port)
    : Front(engine), form_(form), host_(std::move(host)), port_(port) {}

TcpFront::~TcpFront() { StopFromDestructor(); }

bool TcpFront::Open(std::string* error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  // Only a numeric IPv4 address is accepted; no name lookup is done, so "localhost" fails here.
  if (::inet_pton(AF_INET, host_.c_str(), &address.sin_addr) != 1) {
    *error = "'" + host_ + "' is not an IPv4 address";
    return false;
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int yes = 1;
  // SO_REUSEADDR lets a restarted emulator bind the same port while old connections linger; up to
  // 16 connections may wait to be accepted.
  if (listener_ < 0 || ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0) {
    *error = "cannot listen on " + Ready() + ": " + std::strerror(errno);
    return false;
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  return true;
}

void TcpFront::Close() {
  for (Connection& c : connections_) ::close(c.fd);
  connections_.clear();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void TcpFront::Serve() {
  while (!Stopping()) {
    // The order is fixed: index 0 the wake descriptor, 1 the listener, and from 2 on the
    // connections in connections_ order.
    std::vector<pollfd> polled{{WakeFd(), POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Connection& c : connections_) polled.push_back({c.fd, POLLIN, 0});
    // No time-out is set: Stop() wakes the poll through the wake descriptor.
    if (::poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR) break;
    if (Stopping()) break;

    // Connections first (their indices match `polled` from 2 on), then new ones.
    std::vector<Connection> kept;
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      Connection& c = connections_[i];
      // Any event, including a hang-up or error, goes to Receive; its recv then sees 0 or an error
      // and ends the connection.
      if (polled[i + 2].revents != 0 && !Receive(c)) {
        ::close(c.fd);
        continue;
      }
      kept.push_back(std::move(c));
    }
    connections_ = std::move(kept);

    if (polled[1].revents & POLLIN) {
      // Only one connection is accepted per wake-up; any others still pending make the next poll
      // report the listener again.
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        connections_.push_back({fd, {}});
        engine_.trace().Note("connection accepted");
      }
    }
  }
}

bool TcpFront::Receive(Connection& c) {
  std::uint8_t buffer[4096];
  const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
  // The socket is non-blocking, so EAGAIN only means nothing more arrived and the connection
  // stays.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n <= 0) {
    engine_.trace().Note("connection closed by the host");
    return false;
  }
  c.received.insert(c.received.end(), buffer, buffer + n);
  // Several requests in one read are answered in arrival order; an incomplete tail waits for more
  // bytes.
  while (!Stopping()) {
    const Frame f =
        form_ == TcpForm::kPlain ? ReadPlainRequest(c.received) : ReadEnvelopeRequest(c.received);
    if (f.status == Frame::Status::kIncomplete) return true;
    if (f.status == Frame::Status::kMalformed) {
      std::cerr << "reader-emulator: closing a connection: " << f.reason << " in "
                << ToHex(c.received) << "\n";
      engine_.trace().Note("malformed request, connection closed: " + f.reason);
      return false;
    }
    engine_.trace().FromHost(
        Bytes(c.received.begin(), c.received.begin() + static_cast<std::ptrdiff_t>(f.size)));
    c.received.erase(c.received.begin(), c.received.begin() + static_cast<std::ptrdiff_t>(f.size));
    const Reply reply = engine_.Exchange(f.data, false);
    // A silenced request is consumed without any bytes going back, and the loop moves on to the
    // next request.
    if (reply.action == Reply::Action::kSilence) continue;
    const Bytes answer = TcpAnswer(f.address, reply.answer, reply.delivery);
    // Any result but kDone (a close fault, a write failure or a stop) ends this connection.
    if (Deliver(c.fd, answer, reply.delivery, true) != Written::kDone) return false;
  }
  return true;
}

}  // namespace emu
