/*
 * Simulates the operating-system version query with a chosen record and a count of queries.
 */
#include "platform/sim/os_version.h"

namespace platform::sim {

bool SimOsVersion::Query(OsVersionInfo& result) {
  // Failed queries are counted too, and they leave `result` untouched.
  ++queries;
  if (!succeed) return false;
  result = info;
  return true;
}

// Any class other than 0, 1 or 2 gives a record with another platform identifier.
OsVersionInfo SimOsVersion::RecordForClass(std::uint8_t platformClass) {
  switch (platformClass) {
    case 0: return {kPlatformId9x, 4, 10};   // Windows 98
    case 1: return {kPlatformIdNt, 5, 1};    // Windows XP
    case 2: return {kPlatformIdNt, 6, 1};    // Windows 7
    default: return {3, 0, 0};               // another platform identifier
  }
}

}  // namespace platform::sim
