/*
 * Holds the thread and I/O machinery shared by the fronts. Start creates a wake pipe, drains it,
 * calls the derived class's Open and runs Serve on a thread. Stop sets the stopping flag, writes
 * one byte to the pipe to cut short waits that poll it, joins the thread and calls Close. Deliver
 * writes an answer frame with the delay, truncation, pieces, close and repeat of a Delivery.
 */
#include "tools/reader_emulator/front.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

namespace emu {

Front::Front(Engine& engine) : engine_(engine) {}

Front::~Front() {
  // A derived class has stopped the thread already; only the wake pipe is left.
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

bool Front::Start(std::string* error) {
  if (started_) {
    *error = "already started";
    return false;
  }
  // The pipe survives Stop and is reused by a later Start; being non-blocking, the drain below
  // ends once it is empty.
  if (wake_[0] < 0 && ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // A byte left by an earlier Stop() would wake every wait at once.
  char stale[16];
  while (::read(wake_[0], stale, sizeof stale) > 0) {
  }
  stopping_ = false;
  // Close runs after a failed Open too, so a partly completed Open is undone before returning
  // false.
  if (!Open(error)) {
    Close();
    return false;
  }
  started_ = true;
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void Front::Stop() {
  if (!started_) return;
  stopping_ = true;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
  if (thread_.joinable()) thread_.join();
  Close();
  started_ = false;
}

bool Front::Pause(int millis) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  while (!Stopping()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // Returns true after the full time and false as soon as Stopping is set; the poll acts as a
    // sleep that the wake byte can cut short.
    if (left.count() <= 0) return true;
    pollfd p{WakeFd(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
  return false;
}

bool Front::WaitFor(int fd, short events, int millis, short* revents) {
  pollfd p[2] = {{fd, events, 0}, {WakeFd(), POLLIN, 0}};
  while (true) {
    if (Stopping()) return false;
    const int n = ::poll(p, 2, millis);
    if (n < 0 && errno == EINTR) continue;
    if (Stopping()) return false;
    *revents = n > 0 ? p[0].revents : 0;
    return true;
  }
}

bool Front::WriteAll(int fd, const Bytes& bytes, bool socket) {
  engine_.trace().ToHost(bytes);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t left = bytes.size() - done;
    const ssize_t n = socket ? ::send(fd, bytes.data() + done, left, MSG_NOSIGNAL)
                             : ::write(fd, bytes.data() + done, left);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // On a non-blocking descriptor, waits up to a second for room and then retries, even after a
    // timeout; only stopping ends the wait early.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      short revents = 0;
      if (!WaitFor(fd, POLLOUT, 1000, &revents)) return false;
      continue;
    }
    return false;
  }
  return true;
}

Front::Written Front::Deliver(int fd, const Bytes& frame, const Delivery& d, bool socket) {
  if (d.delayMillis > 0 && !Pause(d.delayMillis)) return Written::kStopped;
  std::size_t length = frame.size();
  // A 10-byte frame is cut to 5 by close or by short with -1, while short:3 alone keeps 3.
  if (d.closeAfter || d.shortBytes == -1) length = frame.size() / 2;
  if (d.shortBytes >= 0) length = std::min(length, static_cast<std::size_t>(d.shortBytes));
  // At least one piece, and no empty ones.
  const std::size_t pieces =
      std::max<std::size_t>(1, std::min(static_cast<std::size_t>(std::max(d.pieces, 1)), length));
  std::size_t at = 0;
  for (std::size_t i = 0; i < pieces; ++i) {
    // Piece boundaries are length*(i+1)/pieces, so 5 bytes in 2 pieces end at 2 and 5.
    const std::size_t end = length * (i + 1) / pieces;
    if (i > 0 && d.pauseMillis > 0 && !Pause(d.pauseMillis)) return Written::kStopped;
    const Bytes piece(frame.begin() + static_cast<std::ptrdiff_t>(at),
                      frame.begin() + static_cast<std::ptrdiff_t>(end));
    if (!piece.empty() && !WriteAll(fd, piece, socket)) {
      return Stopping() ? Written::kStopped : Written::kFailed;
    }
    at = end;
  }
  if (d.closeAfter) return Written::kClose;
  // The repeat is sent only when the whole frame went out, and never after close.
  if (d.repeatAfterMillis >= 0 && length == frame.size()) {
    if (!Pause(d.repeatAfterMillis)) return Written::kStopped;
    if (!WriteAll(fd, frame, socket)) return Stopping() ? Written::kStopped : Written::kFailed;
  }
  return Written::kDone;
}

bool ParseHostPort(const std::string& text, std::string* host, std::uint16_t* port,
                   std::string* error) {
  // The last colon splits host from port, and a colon in first place (an empty host) is rejected;
  // the host text itself is not checked here.
  const std::size_t colon = text.rfind(':');
  unsigned value = 0;
  const char* begin = text.data() + (colon == std::string::npos ? 0 : colon + 1);
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(begin, end, value);
  if (colon == std::string::npos || colon == 0 || ec != std::errc() || stop != end ||
      value > 65535) {
    *error = "'" + text + "' is not HOST:PORT (an IPv4 address and a port from 0 to 65535)";
    return false;
  }
  *host = text.substr(0, colon);
  *port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace emu
