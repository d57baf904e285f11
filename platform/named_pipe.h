#pragma once
// Server side of the named pipes of the device pipe service. On Linux a named pipe
// is a Unix domain stream socket. For now only the disconnection that
// `DeviceClose` performs on a class-2 kind-4 handle is here; creation and connection come
// with the pipe service itself.

#include "platform/os_handle.h"

namespace platform {

class NamedPipe {
 public:
  virtual ~NamedPipe() = default;
  // Ends the peer's connection to the server end `handle` (DisconnectNamedPipe).
  virtual bool Disconnect(OsHandle handle) = 0;
};

NamedPipe& RealNamedPipe();

}  // namespace platform
