#pragma once
// Is a system service running? On Linux the relaying service marks itself running by
// holding an exclusive lock (flock) on the file "<pipe folder>/<service>.lock" for as long
// as its process lives; the kernel drops the lock when the process ends, however it ends, so
// a dead service is never reported as running. The query asks for a shared lock without
// waiting: refused means the service holds it.

#include <string>
#include <string_view>

#include "platform/os_handle.h"

namespace platform {

class ServiceQuery {
 public:
  virtual ~ServiceQuery() = default;
  // True while the service `service` holds its lock in `pipeFolder`.
  virtual bool IsRunning(const std::string& pipeFolder, std::string_view service) = 0;
};

ServiceQuery& RealServiceQuery();

// "<pipeFolder>/<service>.lock".
std::string ServiceLockPath(const std::string& pipeFolder, std::string_view service);

// For the service itself: creates its lock file (mode 0644) and takes the exclusive lock
// without waiting. Returns the descriptor to keep open for the life of the process, or
// kInvalidOsHandle when the file cannot be made or another instance runs.
OsHandle HoldServiceLock(const std::string& pipeFolder, std::string_view service);

}  // namespace platform
