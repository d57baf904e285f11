// Named pipes on Linux: Unix domain stream sockets in the pipe folder (see named_pipe.h).

#include "platform/named_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include "devicelink/last_error.h"
#include "platform/ascii.h"

namespace platform {
namespace {

constexpr std::string_view kPipePrefix = "\\\\.\\pipe\\";

bool ValidFd(OsHandle handle) { return handle >= 0 && handle <= 0x7FFFFFFF; }

// CLOCK_MONOTONIC keeps deadlines unaffected by changes to the wall clock.
std::uint64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

// Waits for `events` on `fd` at most `limitMs`: 1 ready, 0 time-out, -1 error.
int WaitFor(int fd, short events, std::uint32_t limitMs) {
  // The deadline is fixed once, so a poll restarted after a signal waits only for the time that is
  // left.
  const std::uint64_t deadline = MonotonicMs() + limitMs;
  for (;;) {
    const std::uint64_t now = MonotonicMs();
    // The remaining time is capped to fit poll's int argument.
    const int wait = now >= deadline ? 0 : static_cast<int>(std::min<std::uint64_t>(deadline - now, 0x7FFFFFFF));
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n;
    return 1;  // readable, writable, or an error/hang-up the following call reports
  }
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // The path needs room for a terminating NUL inside sun_path, which stays zero from the reset
  // above.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  return true;
}

// True when a socket at `path` refuses connections: its server is gone.
bool NobodyListens(const std::string& path) {
  sockaddr_un address{};
  if (!FillAddress(path, address)) return false;
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  // Only ECONNREFUSED counts; any other failure, such as a denied connect, leaves the socket in
  // place.
  const bool refused = ::connect(probe, reinterpret_cast<const sockaddr*>(&address),
                                 sizeof address) != 0 && errno == ECONNREFUSED;
  ::close(probe);
  return refused;
}

// The folder of this process's user inside the pipe folder, with its `info`; "" (and the
// reason set) when there is none: the service makes one for every member of its group, and
// for nobody else.
std::string OwnFolder(const std::string& folder, struct stat& info) {
  // Keyed by the effective uid; the folder's owner recorded in `info` is later the only peer
  // Connect accepts.
  const std::string userFolder = UserPipeFolder(folder, ::geteuid());
  if (::stat(userFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return userFolder;
  devicelink::SetLastError("no pipe folder " + userFolder +
                           " for this user: the relaying service does not run, or the user is "
                           "not a member of the group it serves");
  return {};
}

class LinuxNamedPipe final : public NamedPipe {
 public:
  OsHandle Create(const std::string& folder, std::string_view pipeName) override {
    struct stat folderInfo {};
    // No user folder, or an unusable pipe name, gives an empty path, which FillAddress refuses.
    const std::string path = PipeSocketPath(OwnFolder(folder, folderInfo), pipeName);
    sockaddr_un address{};
    if (!FillAddress(path, address)) return kInvalidOsHandle;

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return kInvalidOsHandle;
    int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // A name that is already bound is removed only when it is a real socket (lstat does not follow
    // symlinks) whose server refuses connections, and binding is then tried once more.
    if (bound != 0 && errno == EADDRINUSE) {
      struct stat existing {};
      if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode) &&
          NobodyListens(path) && ::unlink(path.c_str()) == 0) {
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      }
    }
    // No client can connect before listen(), so the mode is narrowed in time.
    if (bound != 0 || ::chmod(path.c_str(), 0660) != 0 || ::listen(fd, 4) != 0) {
      // The name is removed only when this socket bound it, so another live server's socket is
      // never unlinked.
      if (bound == 0) ::unlink(path.c_str());
      ::close(fd);
      return kInvalidOsHandle;
    }
    std::lock_guard lock(mutex_);
    // Kept until a client is accepted or the handle is closed; Connect checks peers against the
    // uid.
    listening_[fd] = Listening{path, folderInfo.st_uid};
    return fd;
  }

  PipeIo Connect(OsHandle handle, std::uint32_t limitMs) override {
    if (!ValidFd(handle)) return PipeIo::kFailed;
    const int fd = static_cast<int>(handle);
    Listening server;
    {
      std::lock_guard lock(mutex_);
      const auto it = listening_.find(fd);
      // A handle with no entry is taken as an already connected end: kOk when it has a peer.
      if (it == listening_.end()) return IsConnected(fd) ? PipeIo::kOk : PipeIo::kFailed;
      server = it->second;
    }
    const int ready = WaitFor(fd, POLLIN, limitMs);
    if (ready == 0) return PipeIo::kTimedOut;
    if (ready < 0) return PipeIo::kFailed;
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    // A client that went away between poll and accept shows up as EAGAIN and counts as a time-out.
    if (client < 0) return errno == EAGAIN ? PipeIo::kTimedOut : PipeIo::kFailed;

    ucred peer{};
    socklen_t size = sizeof peer;
    // The peer's uid must equal the owner of the user's pipe folder; anyone else is dropped and
    // the server keeps its entry.
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != server.ownerUid) {
      ::close(client);  // not the service's user: refused
      return PipeIo::kFailed;
    }
    // The handle now stands for the connection; the listening socket and its name go.
    if (::dup3(client, fd, O_CLOEXEC) < 0) {
      ::close(client);
      return PipeIo::kFailed;
    }
    ::close(client);
    ::unlink(server.path.c_str());
    // From here the handle is a connection, so a later Connect takes the IsConnected path and
    // answers kOk.
    std::lock_guard lock(mutex_);
    listening_.erase(fd);
    return PipeIo::kOk;
  }

  PipeIo Read(OsHandle handle, void* buffer, std::uint32_t count, std::uint32_t* read,
              std::uint32_t limitMs) override {
    // Zeroed first, so every failure reports 0 bytes read.
    if (read != nullptr) *read = 0;
    if (!ValidFd(handle)) return PipeIo::kFailed;
    const int fd = static_cast<int>(handle);
    const int ready = WaitFor(fd, POLLIN, limitMs);
    if (ready == 0) return PipeIo::kTimedOut;
    if (ready < 0) return PipeIo::kFailed;
    ssize_t n;
    do {
      n = ::recv(fd, buffer, count, 0);
    } while (n < 0 && errno == EINTR);
    // EAGAIN after poll reported the socket ready is treated as a time-out, not a failure.
    if (n < 0) return errno == EAGAIN ? PipeIo::kTimedOut : PipeIo::kFailed;
    // Zero bytes for a non-zero count is the peer's orderly shutdown; a zero-byte request returns
    // kOk with 0.
    if (n == 0 && count != 0) return PipeIo::kEnded;
    if (read != nullptr) *read = static_cast<std::uint32_t>(n);
    return PipeIo::kOk;
  }

  bool Write(OsHandle handle, const void* data, std::uint32_t count,
             std::uint32_t limitMs) override {
    if (!ValidFd(handle)) return false;
    const int fd = static_cast<int>(handle);
    const auto* p = static_cast<const unsigned char*>(data);
    // One deadline covers every partial send: 100 ms that run out after 60 of 100 bytes make the
    // call fail, with the 60 bytes already sent.
    const std::uint64_t deadline = MonotonicMs() + limitMs;
    std::uint32_t done = 0;
    while (done < count) {
      const std::uint64_t now = MonotonicMs();
      if (now >= deadline) return false;
      if (WaitFor(fd, POLLOUT, static_cast<std::uint32_t>(deadline - now)) <= 0) return false;
      // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of SIGPIPE; MSG_DONTWAIT
      // keeps send from blocking past the poll.
      const ssize_t n = ::send(fd, p + done, count - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return false;
      }
      done += static_cast<std::uint32_t>(n);
    }
    return true;
  }

  // Succeeds whenever the descriptor is still open.
  bool Flush(OsHandle handle) override {
    // A socket hands written data to its peer at once; there is nothing to wait for.
    return ValidFd(handle) && ::fcntl(static_cast<int>(handle), F_GETFD) != -1;
  }

  // Both directions end and the peer reads end of stream, but the descriptor stays open until
  // Close.
  bool Disconnect(OsHandle handle) override {
    if (!ValidFd(handle)) return false;
    return ::shutdown(static_cast<int>(handle), SHUT_RDWR) == 0;
  }

  bool Close(OsHandle handle) override {
    if (!ValidFd(handle)) return false;
    const int fd = static_cast<int>(handle);
    {
      std::lock_guard lock(mutex_);
      if (const auto it = listening_.find(fd); it != listening_.end()) {
        ::unlink(it->second.path.c_str());
        listening_.erase(it);
      }
    }
    return ::close(fd) == 0;
  }

  PipeTurn TakeTurn(const std::string& folder, std::string_view pipeName,
                    OsHandle* turn) override {
    *turn = kInvalidOsHandle;
    struct stat folderInfo {};
    const std::string path = PipeSocketPath(OwnFolder(folder, folderInfo), pipeName);
    if (path.empty()) return PipeTurn::kFailed;
    // One lock file beside each pipe socket; whoever holds its lock has the turn.
    const std::string lockPath = path + ".lock";
    // Read access is all flock needs; the service creates the file for every user it serves.
    int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
      // Created only when missing; O_NOFOLLOW refuses a symlink in place of the file in both
      // opens.
      fd = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
    }
    if (fd < 0) return PipeTurn::kFailed;
    // Non-blocking: a turn held by anyone else answers kBusy at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool busy = errno == EWOULDBLOCK;
      ::close(fd);
      return busy ? PipeTurn::kBusy : PipeTurn::kFailed;
    }
    *turn = fd;
    return PipeTurn::kTaken;
  }

  void EndTurn(OsHandle turn) override {
    if (ValidFd(turn)) ::close(static_cast<int>(turn));  // releases the lock
  }

 private:
  // What a listening handle needs until a client is accepted: the socket name to remove and the
  // uid allowed to connect.
  struct Listening {
    std::string path;
    uid_t ownerUid = 0;
  };

  // A descriptor with a peer address is taken to be a connected socket.
  static bool IsConnected(int fd) {
    sockaddr_un peer{};
    socklen_t size = sizeof peer;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
  }

  std::mutex mutex_;
  std::map<int, Listening> listening_;  // server ends nobody has connected to yet
};

}  // namespace

std::string UserPipeFolder(const std::string& folder, unsigned uid) {
  if (folder.empty()) return {};
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "/run/pipes/" and uid 1000 give "/run/pipes/1000"; "/" gives "/1000".
  if (path != "/") path += '/';
  return path + std::to_string(uid);
}

std::string PipeEntryName(std::string_view pipeName) {
  // The prefix is matched case-insensitively, and at least one character must follow it.
  if (pipeName.size() <= kPipePrefix.size() ||
      !EqualsIgnoringCase(pipeName.substr(0, kPipePrefix.size()), kPipePrefix)) {
    return {};
  }
  const std::string_view name = pipeName.substr(kPipePrefix.size());
  // The name must be a single entry, with no slash, backslash or NUL, so it stays inside the user
  // folder.
  if (name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) !=
                                         std::string_view::npos) {
    return {};
  }
  return std::string(name);
}

std::string PipeSocketPath(const std::string& userFolder, std::string_view pipeName) {
  const std::string name = PipeEntryName(pipeName);
  if (name.empty() || userFolder.empty()) return {};
  std::string path = userFolder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  path += '/';
  path += name;
  // Checked here against sun_path, so a path returned from here also passes FillAddress.
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return {};
  return path;
}

// A single instance, built on first use, so every caller shares its table of listening sockets.
NamedPipe& RealNamedPipe() {
  static LinuxNamedPipe instance;
  return instance;
}

}  // namespace platform
