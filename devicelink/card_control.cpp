// The card control calls of device_link.h for PC/SC handles: the ATR, the card reset and the
// automatic GET RESPONSE switch.

#include <span>

#include "devicelink/device_link.h"
#include "devicelink/pcsc.h"
#include "devicelink/state.h"

namespace {

bool IsPcscHandle(const DeviceHandle* handle) {
  return IsValidHandle(handle) && handle->kind == kKindPcsc;
}

}  // namespace

std::int32_t DeviceCardAtr(DeviceHandle* handle, std::uint8_t* atr, std::size_t capacity,
                           std::size_t* atrLen) {
  if (atrLen != nullptr) *atrLen = 0;
  if (!IsPcscHandle(handle) || atrLen == nullptr || (atr == nullptr && capacity != 0)) return -1;
  return devicelink::PcscCardAtr(handle, std::span(atr, capacity), atrLen);
}

std::int32_t DeviceResetCard(DeviceHandle* handle, bool cold) {
  if (!IsPcscHandle(handle)) return -1;
  return devicelink::PcscResetCard(handle, cold);
}

void DeviceSetAutoGetResponse(bool automatic) {
  devicelink::GetState().pcsc.autoGetResponse = automatic;
}
