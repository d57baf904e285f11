// Byte-stream I/O on Linux file descriptors.

#include "platform/byte_stream.h"

#include <cerrno>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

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

class LinuxByteStream final : public ByteStream {
 public:
  bool Write(OsHandle handle, const void* data, std::uint32_t count,
             std::uint32_t* written) override {
    if (written != nullptr) *written = 0;
    if (!ValidFd(handle)) return false;
    const int fd = static_cast<int>(handle);
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t done = 0;
    while (done < count) {
      const ssize_t n = WriteSome(fd, p + done, count - done);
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
    ssize_t n;
    do {
      n = ::read(static_cast<int>(handle), buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    if (read != nullptr) *read = static_cast<std::uint32_t>(n);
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
    // On Linux the descriptor is released even when close reports EINTR: never retry.
    return ::close(static_cast<int>(handle)) == 0;
  }
};

}  // namespace

ByteStream& RealByteStream() {
  static LinuxByteStream instance;
  return instance;
}

}  // namespace platform
