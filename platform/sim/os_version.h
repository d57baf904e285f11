#pragma once
// Simulated operating-system version: tests choose the record (or a failure) and count the
// queries, so every platform-class branch is reachable on Linux.

#include <cstdint>

#include "platform/os_version.h"

namespace platform::sim {

class SimOsVersion final : public OsVersion {
 public:
  SimOsVersion() { SetClass(2); }

  bool Query(OsVersionInfo& result) override;

  // A record that classifies as `platformClass` (0, 1, 2 or 255).
  static OsVersionInfo RecordForClass(std::uint8_t platformClass);
  void SetClass(std::uint8_t platformClass) { info = RecordForClass(platformClass); }

  OsVersionInfo info;
  bool succeed = true;
  int queries = 0;
};

}  // namespace platform::sim
