// Linux answer to the operating-system version query.
//
// Why the NT family with major version 10 (platform class 2): the class steers the
// transports between the legacy Windows 9x/NT 5 code paths (class 0/1: registry scans,
// legacy pass-through and interface opens), the modern one (class 2: plain file I/O in
// `PlatformRead`/`PlatformWrite`, the device pipe service fallback, the class-2 device
// opens) and an unknown platform (class 255: every byte read and write is relayed over a
// pipe in the tag-length envelope). The Linux port implements the modern paths on its own
// facilities, so it must present itself as the modern platform. The kernel's own version
// number is deliberately not used: a 5.x kernel would otherwise fall into class 1.

#include "platform/os_version.h"

namespace platform {
namespace {

class LinuxOsVersion final : public OsVersion {
 public:
  bool Query(OsVersionInfo& info) override {
    info.platformId = kPlatformIdNt;
    info.majorVersion = 10;
    info.minorVersion = 0;
    return true;
  }
};

}  // namespace

OsVersion& RealOsVersion() {
  static LinuxOsVersion instance;
  return instance;
}

}  // namespace platform
