// The running service is the holder of the exclusive lock on its lock file.

#include "platform/service_query.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

class LockFileServiceQuery final : public ServiceQuery {
 public:
  bool IsRunning(const std::string& pipeFolder, std::string_view service) override {
    const std::string path = ServiceLockPath(pipeFolder, service);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;  // no lock file: the service never ran here, or its folder is gone
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // also gives back the shared lock when it was granted
    return held;
  }
};

}  // namespace

std::string ServiceLockPath(const std::string& pipeFolder, std::string_view service) {
  std::string path = pipeFolder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  path += '/';
  path += service;
  path += ".lock";
  return path;
}

OsHandle HoldServiceLock(const std::string& pipeFolder, std::string_view service) {
  const std::string path = ServiceLockPath(pipeFolder, service);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return kInvalidOsHandle;
  // Readable by everyone who asks whether the service runs, whatever the umask.
  if (::fchmod(fd, 0644) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return kInvalidOsHandle;
  }
  return fd;
}

ServiceQuery& RealServiceQuery() {
  static LockFileServiceQuery instance;
  return instance;
}

}  // namespace platform
