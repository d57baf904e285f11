// The card control calls of devicelink.h for PC/SC handles: the ATR, the card reset and the
// automatic GET RESPONSE switch.

#include <span>

#include "devicelink/device_link.h"
#include "devicelink/last_error.h"
#include "devicelink/pcsc.h"
#include "devicelink/state.h"

namespace {

// Clears the reason of the last failure, and sets one for a handle that is not PC/SC's.
bool IsPcscHandle(const DeviceHandle* handle) {
  devicelink::ClearLastError();
  if (IsValidHandle(handle) && handle->kind == kKindPcsc) return true;
  devicelink::SetLastError(IsValidHandle(handle) ? "not a PC/SC reader: card control needs a ccid handle"
                                                 : "no device: the handle is null or invalid");
  return false;
}

}  // namespace

std::int32_t DeviceCardAtr(DeviceHandle* handle, std::uint8_t* atr, std::size_t capacity,
                           std::size_t* atrLen) {
  if (atrLen != nullptr) *atrLen = 0;
  if (!IsPcscHandle(handle)) return -1;
  if (atrLen == nullptr || (atr == nullptr && capacity != 0)) {
    devicelink::SetLastError("no buffer for the ATR");
    return -1;
  }
  return devicelink::PcscCardAtr(handle, std::span(atr, capacity), atrLen);
}

std::int32_t DeviceResetCard(DeviceHandle* handle, int cold) {
  if (!IsPcscHandle(handle)) return -1;
  return devicelink::PcscResetCard(handle, cold != 0);
}

void DeviceSetAutoGetResponse(int automatic) {
  devicelink::GetState().pcsc.autoGetResponse = automatic != 0;
}
