// The pipe folder from the service's side (see pipe_folder.h).

#include "service/pipe_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/clock.h"

namespace relay {

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = other.Release();
  }
  return *this;
}

void OwnedFd::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// One entry of a POSIX access control list in the form the kernel takes as an extended
// attribute (little-endian: tag, permissions, id).
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id;
};
constexpr std::uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04,
                        kAclMask = 0x10, kAclOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;
constexpr std::uint16_t kRwx = 7;

// Sets the list `name` on the open folder `fd`. The entries must come in the kernel's order
// (by tag, then by id).
bool SetAcl(int fd, const char* name, const std::vector<AclEntry>& entries) {
  std::vector<std::uint8_t> value;
  const auto put16 = [&](std::uint16_t v) {
    value.push_back(static_cast<std::uint8_t>(v));
    value.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const auto put32 = [&](std::uint32_t v) {
    put16(static_cast<std::uint16_t>(v));
    put16(static_cast<std::uint16_t>(v >> 16));
  };
  put32(2);  // the format's version
  for (const AclEntry& e : entries) {
    put16(e.tag);
    put16(e.perm);
    put32(e.id);
  }
  return ::fsetxattr(fd, name, value.data(), value.size(), 0) == 0;
}

// A list for files of `owner`: the owner and, when it is someone else, `named` may do
// everything, nobody else anything.
std::vector<AclEntry> OwnerAnd(uid_t owner, uid_t named) {
  std::vector<AclEntry> entries = {{kAclUserObj, kRwx, kNoId}};
  if (named != owner) entries.push_back({kAclUser, kRwx, static_cast<std::uint32_t>(named)});
  entries.push_back({kAclGroupObj, 0, kNoId});
  entries.push_back({kAclMask, kRwx, kNoId});
  entries.push_back({kAclOther, 0, kNoId});
  return entries;
}

std::string Text(int error) { return std::strerror(error); }

// Creates the folder `name` in `parent` when missing and opens it, all through descriptors:
// a link or another user's folder is refused (`error` names it as `what`), and the folder gets
// `mode` whatever the umask (set through its O_PATH descriptor, so a folder the umask left
// without permissions can still be opened).
OwnedFd OpenOwnFolder(int parent, const std::string& name, mode_t mode, const std::string& what,
                      std::string& error) {
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + what + ": " + Text(errno);
    return OwnedFd();
  }
  const OwnedFd path(::openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  if (path.Get() < 0 || ::fstat(path.Get(), &info) != 0) {
    error = "cannot open " + what + " (a folder, not a link): " + Text(errno);
    return OwnedFd();
  }
  if (info.st_uid != ::geteuid()) {
    error = what + " belongs to user " + std::to_string(info.st_uid) +
            ", not to the service's user " + std::to_string(::geteuid()) + "; refused";
    return OwnedFd();
  }
  const std::string self = "/proc/self/fd/" + std::to_string(path.Get());
  if (::chmod(self.c_str(), mode) != 0) {
    error = "cannot give " + what + " its mode: " + Text(errno);
    return OwnedFd();
  }
  OwnedFd folder(::openat(path.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) error = "cannot open " + what + ": " + Text(errno);
  return folder;
}

}  // namespace

OwnedFd OpenPipeFolder(const std::string& path, std::string& error) {
  return OpenOwnFolder(AT_FDCWD, path, 0711, "the pipe folder " + path, error);
}

OwnedFd OpenUserFolder(int top, uid_t uid, std::string& error) {
  const std::string name = std::to_string(uid);
  OwnedFd folder = OpenOwnFolder(top, name, 0700, "the folder of user " + name, error);
  if (folder.Get() < 0) return folder;
  if (!SetAcl(folder.Get(), "system.posix_acl_access", OwnerAnd(::geteuid(), uid)) ||
      // What the member creates there is the member's, with the service's user named, so
      // that the service may connect to the member's sockets.
      !SetAcl(folder.Get(), "system.posix_acl_default", OwnerAnd(uid, ::geteuid()))) {
    error = "cannot give the folder of user " + name + " its access control lists: " +
            Text(errno) + (errno == EOPNOTSUPP ? " (the file system takes none)" : "");
    return OwnedFd();
  }
  return folder;
}

void RemoveUserFolder(int top, uid_t uid) {
  const std::string name = std::to_string(uid);
  const int fd = ::openat(top, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (DIR* dir = ::fdopendir(fd)) {
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        ::unlinkat(fd, entry->d_name, 0);
      }
    }
    ::closedir(dir);  // closes fd
  } else {
    ::close(fd);
  }
  ::unlinkat(top, name.c_str(), AT_REMOVEDIR);
}

std::set<uid_t> MembersOf(gid_t gid) {
  std::set<uid_t> members;
  ::setpwent();
  while (const passwd* entry = ::getpwent()) {
    if (entry->pw_gid == gid) members.insert(entry->pw_uid);
  }
  ::endpwent();
  std::vector<char> text(65536);
  group entry{};
  group* found = nullptr;
  if (::getgrgid_r(gid, &entry, text.data(), text.size(), &found) != 0 || found == nullptr) {
    return members;
  }
  std::vector<char> userText(16384);
  for (char** name = found->gr_mem; *name != nullptr; ++name) {
    passwd user{};
    passwd* known = nullptr;
    if (::getpwnam_r(*name, &user, userText.data(), userText.size(), &known) == 0 &&
        known != nullptr) {
      members.insert(known->pw_uid);
    }
  }
  return members;
}

EntryCheck OpenCheckedSocket(int dir, const std::string& name, uid_t uid, OwnedFd& entry,
                             struct stat& info) {
  OwnedFd candidate(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (candidate.Get() < 0) return EntryCheck::kMissing;
  if (::fstat(candidate.Get(), &info) != 0) return EntryCheck::kMissing;
  if (!S_ISSOCK(info.st_mode) || info.st_uid != uid) {
    RemoveIfSame(dir, name, info);
    return EntryCheck::kRemoved;
  }
  entry = std::move(candidate);
  return EntryCheck::kSocket;
}

void RemoveIfSame(int dir, const std::string& name, const struct stat& info) {
  struct stat now {};
  if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == info.st_ino &&
      now.st_dev == info.st_dev) {
    ::unlinkat(dir, name.c_str(), 0);
  }
}

OwnedFd ConnectChecked(const OwnedFd& entry, uid_t uid, std::uint64_t deadlineMs,
                       std::uint32_t retryMs, const std::atomic<bool>& stop) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(entry.Get());
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  platform::Clock& clock = platform::RealClock();
  for (;;) {
    OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.Get() < 0) return OwnedFd();
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      ucred peer{};
      socklen_t size = sizeof peer;
      if (::getsockopt(fd.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != uid) {
        errno = EPERM;
        return OwnedFd();
      }
      const int flags = ::fcntl(fd.Get(), F_GETFL);
      if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return OwnedFd();
      return fd;
    }
    if (errno != EAGAIN && errno != ECONNREFUSED && errno != EACCES && errno != EINTR) {
      return OwnedFd();
    }
    if (stop || clock.NowMs() >= deadlineMs) {
      errno = ETIMEDOUT;
      return OwnedFd();
    }
    clock.SleepMs(retryMs);
  }
}

}  // namespace relay
