// Device pipe service. Not built yet: the open
// fails. The pipe service's issue replaces this file.

#include "devicelink/pipe_service.h"

namespace devicelink {

DeviceHandle* PipeServiceOpen(const char*, std::uint32_t, std::uint8_t) {
  return kInvalidDeviceHandle;
}

}  // namespace devicelink
