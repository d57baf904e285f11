#pragma once
// The pipe folder from the service's side, every step through descriptors.
//
// Layout: the pipe folder itself belongs to the service's user, mode 0711: nobody else
// creates anything in it, everybody may pass through to a folder inside and read the
// service's lock. Inside it every member of the served group has a folder "<uid>" of its own
// (platform::UserPipeFolder): owner the service's user (the library trusts only a peer whose
// user owns the pipe's folder), mode 0770 with an access control list that lets that one
// member in (user:<uid>:rwx, group::---), and a default list that gives the service's user
// read and write on what the member creates there, so it may connect to the member's sockets
// without any privilege.
//
// An entry is used only after it has been opened without following links (O_PATH|
// O_NOFOLLOW) and `fstat` shows a socket of the folder's member; the connection goes through
// that descriptor (/proc/self/fd/N), so a name renamed or replaced in the meantime is never
// what the service reaches, and the peer's user is checked once more on the connection.

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

namespace relay {

// A descriptor closed when its owner goes out of scope.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.Release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { Reset(); }
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset();

 private:
  int fd_ = -1;
};

// Creates the pipe folder when missing and opens it. Refused (an invalid descriptor and
// `error` set) when it is not a folder, is a symbolic link, or belongs to a user other than
// the service's; otherwise its mode becomes 0711 whatever the umask.
OwnedFd OpenPipeFolder(const std::string& path, std::string& error);

// Makes (or takes over) the folder of member `uid` inside the pipe folder `top` and gives it
// the mode and access control lists above; refused when it is not the service's own folder or
// its file system takes no access control lists.
OwnedFd OpenUserFolder(int top, uid_t uid, std::string& error);

// Removes the folder of a former member and everything in it.
void RemoveUserFolder(int top, uid_t uid);

// The users of group `gid` in the user and group databases: those whose primary group it is
// and those listed as its members.
std::set<uid_t> MembersOf(gid_t gid);

enum class EntryCheck {
  kSocket,   // a socket of the expected user: `entry` holds it
  kMissing,  // nothing of that name
  kRemoved,  // something else (a link, a file, another user's socket): removed
};

// Looks at `name` in the folder `dir` (O_PATH|O_NOFOLLOW, fstat). A socket of `uid` is opened
// into `entry` with its `info`; anything else of that name is removed.
EntryCheck OpenCheckedSocket(int dir, const std::string& name, uid_t uid, OwnedFd& entry,
                             struct stat& info);

// Removes `name` from `dir` when it still is the file `info` describes.
void RemoveIfSame(int dir, const std::string& name, const struct stat& info);

// Connects to the checked socket `entry` through its descriptor. A listener whose backlog is
// full refuses at once (EAGAIN) and cannot be waited for, and a socket just bound is not yet
// listening (ECONNREFUSED) nor given its mode (EACCES: its creator's umask still narrows the
// service's access list entry), so the connect is tried again with a fresh socket every
// `retryMs` until `deadlineMs` (platform::RealClock) or `stop`. The peer must be of user `uid`. The
// connected socket, or an invalid one with errno set (ETIMEDOUT: the limit ran out; EPERM:
// another user's peer; another error of the connect).
OwnedFd ConnectChecked(const OwnedFd& entry, uid_t uid, std::uint64_t deadlineMs,
                       std::uint32_t retryMs, const std::atomic<bool>& stop);

}  // namespace relay
