// Byte-stream I/O on Linux file descriptors.

#include "platform/byte_stream.h"

#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace platform {
namespace {

bool ValidFd(OsHandle handle) { return handle >= 0 && handle <= 0x7FFFFFFF; }

// A write that does not raise SIGPIPE when the handle is a socket whose peer is gone (named
// pipes and relaying peers are sockets on Linux): the write fails with EPIPE instead.
ssize_t WriteSome(int fd, const unsigned char* data, std::size_t count) {
  const ssize_t n = ::send(fd, data, count, MSG_NOSIGNAL);
  if (n >= 0 || errno != ENOTSOCK) return n;
  return ::write(fd, data, count);
}

// Waits up to `ms` for `fd` to become readable (or to report a hang-up or an error, which
// the read that follows turns into its result). False when the time ran out.
bool WaitReadable(int fd, std::uint32_t ms) {
  using Steady = std::chrono::steady_clock;
  // One clock read: the deadline matters only when a signal cuts the wait short.
  const auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  pollfd p{fd, POLLIN, 0};
  int limit = static_cast<int>(std::min<std::uint32_t>(ms, INT32_MAX));
  for (;;) {
    const int n = ::poll(&p, 1, limit);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;  // let the read report the error
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
    limit = left > 0 ? static_cast<int>(left) : 0;
  }
}

class LinuxByteStream final : public ByteStream {
 public:
  bool Write(OsHandle handle, const void* data, std::uint32_t count,
             std::uint32_t* written) override {
    if (written != nullptr) *written = 0;
    if (!ValidFd(handle)) return false;
    const int fd = static_cast<int>(handle);
    // Handles with a read time-out are ports, never sockets: a plain write, no send attempt.
    const bool port = ReadTimeoutOf(fd).has_value();
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t done = 0;
    while (done < count) {
      const ssize_t n = port ? ::write(fd, p + done, count - done)
                             : WriteSome(fd, p + done, count - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (written != nullptr) *written = done;
        return false;
      }
      if (n == 0) break;
      done += static_cast<std::uint32_t>(n);
    }
    if (written != nullptr) *written = done;
    return done == count;
  }

  bool Read(OsHandle handle, void* buffer, std::uint32_t count, std::uint32_t* read) override {
    if (read != nullptr) *read = 0;
    if (!ValidFd(handle)) return false;
    const int fd = static_cast<int>(handle);
    if (const auto timeout = ReadTimeoutOf(fd); timeout && count != 0 && !WaitReadable(fd, *timeout)) {
      return true;  // the time-out ended the read: no bytes
    }
    ssize_t n;
    do {
      n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    if (read != nullptr) *read = static_cast<std::uint32_t>(n);
    return true;
  }

  bool SetReadTimeout(OsHandle handle, std::uint32_t ms) override {
    if (!ValidFd(handle)) return false;
    Remember(static_cast<int>(handle), ms);
    return true;
  }

  bool Flush(OsHandle handle) override {
    if (!ValidFd(handle)) return false;
    const int fd = static_cast<int>(handle);
    if (::isatty(fd)) return ::tcdrain(fd) == 0;
    // Sockets and pipes hand written data on at once; fsync reports EINVAL for them.
    if (::fsync(fd) == 0) return true;
    return errno == EINVAL || errno == EROFS;
  }

  bool Close(OsHandle handle) override {
    if (!ValidFd(handle)) return false;
    Forget(static_cast<int>(handle));  // before the number can be handed out again
    // On Linux the descriptor is released even when close reports EINTR: never retry.
    return ::close(static_cast<int>(handle)) == 0;
  }

 private:
  // Read time-outs by descriptor. The usual small descriptors are looked up with one atomic
  // load (every byte a port moves asks); larger ones in a guarded map. The facility is shared
  // by every thread of the process (a test's counterpart may run on another thread).
  static constexpr int kDirect = 1024;
  static constexpr std::uint64_t kNone = 0;  // otherwise milliseconds + 1

  std::optional<std::uint32_t> ReadTimeoutOf(int fd) {
    if (fd < kDirect) {
      const std::uint64_t v = direct_[static_cast<std::size_t>(fd)].load(std::memory_order_acquire);
      if (v == kNone) return std::nullopt;
      return static_cast<std::uint32_t>(v - 1);
    }
    const std::lock_guard lock(mutex_);
    const auto it = timeouts_.find(fd);
    if (it == timeouts_.end()) return std::nullopt;
    return it->second;
  }
  void Remember(int fd, std::uint32_t ms) {
    if (fd < kDirect) {
      direct_[static_cast<std::size_t>(fd)].store(std::uint64_t{ms} + 1, std::memory_order_release);
      return;
    }
    const std::lock_guard lock(mutex_);
    timeouts_[fd] = ms;
  }
  void Forget(int fd) {
    if (fd < kDirect) {
      direct_[static_cast<std::size_t>(fd)].store(kNone, std::memory_order_release);
      return;
    }
    const std::lock_guard lock(mutex_);
    timeouts_.erase(fd);
  }

  std::array<std::atomic<std::uint64_t>, kDirect> direct_{};
  std::mutex mutex_;
  std::unordered_map<int, std::uint32_t> timeouts_;
};

}  // namespace

ByteStream& RealByteStream() {
  static LinuxByteStream instance;
  return instance;
}

}  // namespace platform
