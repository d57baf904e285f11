// Named pipes on Linux are Unix domain stream sockets; disconnecting the peer of
// a server end is a shutdown of the connection in both directions.

#include "platform/named_pipe.h"

#include <sys/socket.h>

namespace platform {
namespace {

class LinuxNamedPipe final : public NamedPipe {
 public:
  bool Disconnect(OsHandle handle) override {
    if (handle < 0 || handle > 0x7FFFFFFF) return false;
    return ::shutdown(static_cast<int>(handle), SHUT_RDWR) == 0;
  }
};

}  // namespace

NamedPipe& RealNamedPipe() {
  static LinuxNamedPipe instance;
  return instance;
}

}  // namespace platform
