#include "service/scsi_access.h"

namespace relay {

DeviceAccess ScsiAccess() {
  DeviceAccess access;
  access.openScsi = [](bool, std::uint8_t) { return platform::kInvalidOsHandle; };
  access.passThrough = [](platform::OsHandle, std::uint8_t*, std::size_t, bool) { return false; };
  access.closeScsi = [](platform::OsHandle) {};
  return access;
}

}  // namespace relay
