/*
 * Acts as vpcd's card over one client TCP connection. Open retries Connect until connectWaitMillis
 * has passed. Serve reads into received_ and hands it to Answer, which cuts out each
 * length-prefixed message. A message either carries a one-byte control code, which Answer acts on,
 * or a command, which it exchanges with the engine. A dropped connection leaves socket_ at -1, and
 * Serve connects again every kRetryMillis. connected_ is atomic because Connected() may be read
 * from other threads while Serve changes it.
 */
#include "tools/reader_emulator/vpcd_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "tools/reader_emulator/framing.h"

namespace emu {
namespace {

constexpr std::uint8_t kPowerOff = 0;
constexpr std::uint8_t kPowerOn = 1;
constexpr std::uint8_t kReset = 2;
constexpr std::uint8_t kGetAtr = 4;

// The setsockopt result is not checked; a failure only loses the latency gain.
void SetOption(int fd, int option) {
  const int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, option, &yes, sizeof yes);
}

}  // namespace

VpcdFront::VpcdFront(Engine& engine, std::string host, std::uint16_t port, Bytes atr,
                     int connectWaitMillis)
    : Front(engine),
      host_(std::move(host)),
      port_(port),
      atr_(std::move(atr)),
      connectWaitMillis_(connectWaitMillis) {}

VpcdFront::~VpcdFront() { StopFromDestructor(); }

bool VpcdFront::Connect(std::string* error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  if (::inet_pton(AF_INET, host_.c_str(), &address.sin_addr) != 1) {
    *error = "'" + host_ + "' is not an IPv4 address";
    return false;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The socket is blocking, so connect waits until it succeeds, is refused or times out.
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = "cannot connect to vpcd at " + Ready() + ": " + std::strerror(errno);
    // The descriptor is closed on failure so repeated retries do not leak descriptors.
    if (fd >= 0) ::close(fd);
    return false;
  }
  SetOption(fd, TCP_NODELAY);
  socket_ = fd;
  // Cleared so that leftover bytes from an earlier connection never join the new stream.
  received_.clear();
  connected_ = true;
  engine_.trace().Note("connected to vpcd at " + Ready());
  return true;
}

void VpcdFront::Disconnect(const char* why) {
  if (socket_ >= 0) {
    ::close(socket_);
    // The note is written only when a socket was open, so Close after a drop does not report
    // twice.
    engine_.trace().Note(std::string("disconnected from vpcd: ") + why);
  }
  socket_ = -1;
  connected_ = false;
}

bool VpcdFront::Open(std::string* error) {
  // With the default 10000 ms and kRetryMillis 100, that is roughly a hundred attempts; Pause
  // returning false on Stop() ends the loop early.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectWaitMillis_);
  while (!Connect(error)) {
    if (std::chrono::steady_clock::now() >= end || !Pause(kRetryMillis)) return false;
  }
  return true;
}

void VpcdFront::Close() { Disconnect("stopped"); }

void VpcdFront::Serve() {
  while (!Stopping()) {
    if (socket_ < 0) {
      std::string error;
      // After a failed attempt it pauses kRetryMillis; after a success it goes straight back to
      // reading.
      if (!Connect(&error) && !Pause(kRetryMillis)) break;
      continue;
    }
    // Set again before every read because TCP_QUICKACK does not stay in effect.
    if (quickAck_) SetOption(socket_, TCP_QUICKACK);
    short revents = 0;
    // WaitFor returns false only when Stop() was called.
    if (!WaitFor(socket_, POLLIN, -1, &revents)) break;
    std::uint8_t buffer[4096];
    const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      Disconnect("closed by vpcd");
      continue;
    }
    received_.insert(received_.end(), buffer, buffer + n);
    // After a drop, socket_ is -1, so the next turn of the loop reconnects.
    if (!Answer()) Disconnect("closed mid-answer");
  }
}

bool VpcdFront::Answer() {
  while (!Stopping()) {
    const Frame f = ReadVpcdFrame(received_);
    // Anything but a complete message is left in received_ until more bytes arrive.
    if (f.status != Frame::Status::kComplete) return true;
    engine_.trace().FromHost(
        Bytes(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(f.size)));
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(f.size));
    // A one-byte payload is a control code, never a command; power off, power on and reset all
    // reset the card and get no answer.
    if (f.data.size() == 1) {
      switch (f.data[0]) {
        case kGetAtr:
          // The ATR goes out as a plain message, without any fault applied.
          if (!WriteAll(socket_, VpcdFrame(atr_), true)) return false;
          break;
        case kPowerOff:
        case kPowerOn:
        case kReset:
          engine_.ResetCard();
          break;
        default:
          engine_.trace().Note("unknown control code, ignored");
          break;
      }
      continue;
    }
    const Reply reply = engine_.Exchange(f.data, false);
    if (reply.action == Reply::Action::kSilence) continue;
    // The answer carries the reply's faults; any result but kDone drops the connection.
    if (Deliver(socket_, VpcdFrame(reply.answer, reply.delivery), reply.delivery, true) !=
        Written::kDone) {
      return false;
    }
  }
  return true;
}

}  // namespace emu
