#pragma once
// Operating-system version query (`PlatformClass`).
//
// The record mirrors the one the original platform's version query returns: a platform
// identifier and the major and minor version. DeviceLink classifies it afresh on every call.
//   platformId 1: the Windows 9x family            -> class 0
//   platformId 2: the NT family, major <= 5       -> class 1
//   platformId 2: the NT family, major >= 6       -> class 2
//   anything else                                  -> class 255

#include <cstdint>

namespace platform {

inline constexpr std::uint32_t kPlatformId9x = 1;
inline constexpr std::uint32_t kPlatformIdNt = 2;

struct OsVersionInfo {
  std::uint32_t platformId = 0;
  std::uint32_t majorVersion = 0;
  std::uint32_t minorVersion = 0;
};

class OsVersion {
 public:
  virtual ~OsVersion() = default;
  // Fills `info` and returns true, or returns false when the system cannot tell.
  virtual bool Query(OsVersionInfo& info) = 0;
};

// The running system's facility (platform/linux/os_version.cpp).
OsVersion& RealOsVersion();

}  // namespace platform
