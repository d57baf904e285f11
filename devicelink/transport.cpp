/*
 * Allocates and frees device records, and copies response bytes into the caller's buffer, refusing
 * counts beyond its size.
 */
#include "devicelink/transport.h"

#include <cstring>
#include <new>

namespace devicelink {

// Nothrow new gives null on exhaustion instead of throwing, as noexcept requires.
DeviceHandle* NewDeviceHandle() noexcept { return new (std::nothrow) DeviceHandle{}; }

void FreeDeviceHandle(DeviceHandle* handle) noexcept {
  if (IsValidHandle(handle)) delete handle;
}

bool CopyResponse(std::span<std::uint8_t> resp, const std::uint8_t* data, std::size_t count,
                  std::uint32_t* respLen) noexcept {
  // The UINT32_MAX test keeps the narrowed count from wrapping; 300 bytes into a 255-byte buffer
  // copies nothing.
  if (count > resp.size() || count > UINT32_MAX) return false;
  if (count != 0) std::memmove(resp.data(), data, count);
  if (respLen != nullptr) *respLen = static_cast<std::uint32_t>(count);
  return true;
}

}  // namespace devicelink
