/*
 * Keeps one thread-local record per thread: BeginExchange resets it, FromCard notes each card
 * status, and EndExchange compares the final result with the last noted status to pick the source
 * that DeviceLastResultSource reports.
 */
#include "devicelink/result_source.h"

#include "devicelink/device_link.h"
#include "devicelink/last_error.h"

namespace devicelink {
namespace {

struct ResultSource {
  int source = DEVICELINK_SOURCE_NONE;
  bool cardAnswered = false;
  std::uint32_t cardStatus = 0;
};

thread_local ResultSource current;

}  // namespace

std::uint32_t FromCard(std::uint32_t status) noexcept {
  current.cardAnswered = true;
  current.cardStatus = status;
  return status;
}

void BeginExchange() noexcept { current = {DEVICELINK_SOURCE_LIBRARY, false, 0}; }

void EndExchange(std::uint32_t result) noexcept {
  // For example, a card answers 0x6FF0 through FromCard and the transport then returns 0xFFFF of
  // its own, so the source is the library.
  current.source = current.cardAnswered && current.cardStatus == result ? DEVICELINK_SOURCE_CARD
                                                                        : DEVICELINK_SOURCE_LIBRARY;
}

void ResultFromLibrary() noexcept { current.source = DEVICELINK_SOURCE_LIBRARY; }

// Back to DEVICELINK_SOURCE_NONE with no card answer recorded.
void NoExchangeResult() noexcept { current = {}; }

}  // namespace devicelink

int DeviceLastResultSource() { return devicelink::current.source; }

const char* DeviceLastError() { return devicelink::LastError().c_str(); }
