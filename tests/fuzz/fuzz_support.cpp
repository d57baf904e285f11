/*
 * Implements the shared fuzz helpers. RoutineOf looks up a handle kind's exchange routine in
 * DeviceLink's current transport table. CheckedExchange draws a buffer capacity, an entry point
 * and a command from the input, runs one exchange into an ExactBuffer sized to that capacity, and
 * checks any full count it gets back. ExchangeAndClose repeats CheckedExchange, sometimes
 * selecting a target first, and closes the handle unless an exchange reported that the
 * vendor-restart reader restarted.
 */
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>

namespace fuzz {

// Reads the table on every call, so it returns whatever routine the state holds now; unlisted
// kinds give null.
devicelink::ExchangeFn RoutineOf(std::uint8_t kind) {
  const auto& t = devicelink::GetState().transports;
  switch (kind) {
    case kKindVendorFile: return t.vendorFileExchange;
    case kKindSerialShort: return t.serialShortExchange;
    case kKindVendorBlock: return t.vendorBlockExchange;
    case kKindMassStorage: return t.scsiExchange;
    case kKindHidFeature: return t.hidFeatureExchange;
    case kKindHidFixedAddress: return t.hidFixedAddressExchange;
    case kKindVendorControl: return t.vendorControlExchange;
    case kKindVendorRestart: return t.vendorRestartExchange;
    case kKindSerialLong: return t.serialLongExchange;
    case kKindHidRecordAddress: return t.hidRecordAddressExchange;
    case kKindNetworkEnveloped: return t.tcpEnvelopedExchange;
    case kKindPcsc: return t.pcscExchange;
    case kKindNetworkPlain: return t.tcpPlainExchange;
    default: return nullptr;
  }
}

std::uint32_t CheckedExchange(FuzzedDataProvider& in, DeviceHandle* handle, bool* released) {
  // A capacity of 0 is allowed, so an exchange may have no room for any response byte.
  const std::size_t capacity = in.ConsumeIntegralInRange<std::size_t>(0, 1100);
  // 0: DeviceExchange, 1: the kind's routine, 2: DeviceExchangeFull.
  const int entry = in.ConsumeIntegralInRange(0, 2);
  // The command is drawn after the entry, so both ways of choosing consume the same input bytes.
  const Bytes command = ConsumeCommand(in);
  ExactBuffer resp(capacity);
  const std::uint8_t kind = handle->kind;
  const auto cmdLen = static_cast<std::uint32_t>(command.size());
  // Kinds 1 and 2 start from the caller's count; one within the capacity.
  const auto callerCount = static_cast<std::uint8_t>(std::min<std::size_t>(capacity / 2, 255));

  std::uint32_t result;
  // If the kind has no routine, entry 1 falls through to the DeviceExchange branch.
  if (entry == 1 && RoutineOf(kind) != nullptr) {
    // Starts at half the capacity, capped at 255: a capacity of 1100 gives 255, 7 gives 3, and 0
    // gives 0.
    std::uint32_t count = callerCount;
    // Vendor-file and serial-short routines get the full length; the others get only its low byte,
    // so a 300-byte command passes 44.
    const std::uint32_t length =
        kind == kKindVendorFile || kind == kKindSerialShort ? cmdLen : (cmdLen & 0xFF);
    result = RoutineOf(kind)(handle, length, command.data(), &count,
                             std::span<std::uint8_t>(resp.data(), capacity));
    // Response-too-large is the one result allowed to leave a count above the capacity.
    FUZZ_CHECK(result == devicelink::kStatusResponseTooLarge || count <= capacity);
  } else if (entry == 2) {
    std::uint32_t count = callerCount;
    result = DeviceExchangeFull(handle, cmdLen, command.data(), &count, resp.data(), capacity);
    FUZZ_CHECK(result == devicelink::kStatusResponseTooLarge || count <= capacity);
  } else {
    // DeviceExchange takes an 8-bit count, and its result count is not checked.
    std::uint8_t count = callerCount;
    result = DeviceExchange(handle, cmdLen, command.data(), &count, resp.data(), capacity);
  }
  *released = kind == kKindVendorRestart && result == devicelink::kStatusReaderRestarted;
  return result;
}

void ExchangeAndClose(FuzzedDataProvider& in, DeviceHandle* handle, int maxExchanges) {
  // At least one exchange always runs.
  const int exchanges = in.ConsumeIntegralInRange(1, maxExchanges);
  for (int i = 0; i < exchanges; ++i) {
    // Any target byte, 0 to 255, may be selected before an exchange.
    if (in.ConsumeBool()) DeviceSelectTarget(handle, in.ConsumeIntegral<std::uint8_t>());
    bool released = false;
    CheckedExchange(in, handle, &released);
    // A released record is not passed to DeviceClose again.
    if (released) return;
  }
  DeviceClose(handle);
}

}  // namespace fuzz
