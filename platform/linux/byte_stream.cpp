// Byte-stream I/O on Linux file descriptors.

#include "platform/byte_stream.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

#include "devicelink/last_error.h"

namespace platform {
namespace {

bool ValidFd(OsHandle handle) { return handle >= 0 && handle <= 0x7FFFFFFF; }

// Waits up to `ms` for `fd` to become readable (or to report a hang-up or an error, which
// the read that follows turns into its result). False when the time ran out.
bool WaitReadable(int fd, std::uint32_t ms) {
  using Steady = std::chrono::steady_clock;
  // Taken before the first wait, so that a signal cannot stretch the whole wait.
  const auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  pollfd p{fd, POLLIN, 0};
  int limit = static_cast<int>(std::min<std::uint32_t>(ms, INT32_MAX));
  for (;;) {
    const int n = ::poll(&p, 1, limit);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;  // let the read report the error
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
    limit = left > 0 ? static_cast<int>(std::min<std::int64_t>(left, INT32_MAX)) : 0;
  }
}

// What the facility remembers of a descriptor: its read time-out, and whether it is a
// socket (asked once, at its first write).
struct Entry {
  std::optional<std::uint32_t> readTimeout;
  enum class Kind : std::uint8_t { kUnknown, kSocket, kOther } kind = Kind::kUnknown;
};

class LinuxByteStream final : public ByteStream {
 public:
  bool Write(OsHandle handle, const void* data, std::uint32_t count,
             std::uint32_t* written) override {
    if (written != nullptr) *written = 0;
    if (!ValidFd(handle)) return false;
    const int fd = static_cast<int>(handle);
    // A socket whose peer is gone (named pipes and relaying peers are sockets on Linux) must
    // fail the write with EPIPE instead of raising SIGPIPE: sockets are sent to with
    // MSG_NOSIGNAL, everything else (ports, devices, pipes) is written.
    const bool socket = IsSocket(fd);
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t done = 0;
    while (done < count) {
      const ssize_t n = socket ? ::send(fd, p + done, count - done, MSG_NOSIGNAL)
                               : ::write(fd, p + done, count - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        devicelink::SetLastErrorFromErrno("write", "", errno);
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
    const std::optional<std::uint32_t> timeout = Load(fd).readTimeout;
    if (timeout && count != 0 && !WaitReadable(fd, *timeout)) {
      return true;  // the time-out ended the read: no bytes
    }
    ssize_t n;
    do {
      n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      devicelink::SetLastErrorFromErrno("read", "", errno);
      return false;
    }
    // A port that was readable but gives no byte has lost its other side (a hang-up, a closed
    // peer): that is a failure, never a time-out, or its reader would ask again at once.
    if (n == 0 && timeout && count != 0) {
      devicelink::SetLastError("read: the other side hung up");
      return false;
    }
    if (read != nullptr) *read = static_cast<std::uint32_t>(n);
    return true;
  }

  bool SetReadTimeout(OsHandle handle, std::uint32_t ms) override {
    if (!ValidFd(handle)) return false;
    const int fd = static_cast<int>(handle);
    Entry entry = Load(fd);
    entry.readTimeout = ms;
    Store(fd, entry);
    return true;
  }

  bool Flush(OsHandle handle) override {
    if (!ValidFd(handle)) return false;
    const int fd = static_cast<int>(handle);
    if (::isatty(fd)) {
      int rc;
      do {
        rc = ::tcdrain(fd);
      } while (rc != 0 && errno == EINTR);
      return rc == 0;
    }
    // Sockets and pipes hand written data on at once; fsync reports EINVAL for them.
    if (::fsync(fd) == 0) return true;
    return errno == EINVAL || errno == EROFS;
  }

  bool Close(OsHandle handle) override {
    if (!ValidFd(handle)) return false;
    Store(static_cast<int>(handle), Entry{});  // before the number can be handed out again
    // On Linux the descriptor is released even when close reports EINTR: never retry.
    return ::close(static_cast<int>(handle)) == 0;
  }

 private:
  bool IsSocket(int fd) {
    Entry entry = Load(fd);
    if (entry.kind == Entry::Kind::kUnknown) {
      struct stat st {};
      entry.kind = ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) ? Entry::Kind::kSocket
                                                                  : Entry::Kind::kOther;
      Store(fd, entry);
    }
    return entry.kind == Entry::Kind::kSocket;
  }

  // Entries by descriptor. The usual small descriptors are looked up with one atomic load
  // (every byte a port moves asks); larger ones in a guarded map. The facility is shared by
  // every thread of the process (a test's counterpart may run on another thread).
  static constexpr int kDirect = 1024;
  // Packed: bits 0-32 the read time-out + 1 (0: none), bits 40-41 the kind.
  static std::uint64_t Pack(const Entry& e) {
    const std::uint64_t timeout = e.readTimeout ? std::uint64_t{*e.readTimeout} + 1 : 0;
    return timeout | std::uint64_t{static_cast<std::uint8_t>(e.kind)} << 40;
  }
  static Entry Unpack(std::uint64_t v) {
    Entry e;
    const std::uint64_t timeout = v & ((std::uint64_t{1} << 33) - 1);
    if (timeout != 0) e.readTimeout = static_cast<std::uint32_t>(timeout - 1);
    e.kind = static_cast<Entry::Kind>((v >> 40) & 0x3);
    return e;
  }

  Entry Load(int fd) {
    if (fd < kDirect) {
      return Unpack(direct_[static_cast<std::size_t>(fd)].load(std::memory_order_acquire));
    }
    const std::lock_guard lock(mutex_);
    const auto it = entries_.find(fd);
    return it == entries_.end() ? Entry{} : it->second;
  }
  void Store(int fd, const Entry& entry) {
    if (fd < kDirect) {
      direct_[static_cast<std::size_t>(fd)].store(Pack(entry), std::memory_order_release);
      return;
    }
    const std::lock_guard lock(mutex_);
    if (Pack(entry) == 0) {
      entries_.erase(fd);
    } else {
      entries_[fd] = entry;
    }
  }

  std::array<std::atomic<std::uint64_t>, kDirect> direct_{};
  std::mutex mutex_;
  std::unordered_map<int, Entry> entries_;
};

}  // namespace

ByteStream& RealByteStream() {
  static LinuxByteStream instance;
  return instance;
}

}  // namespace platform
