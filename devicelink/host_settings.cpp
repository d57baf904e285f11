// What a host program sets for the whole library through the C interface: where the printed
// lines go, and the transports' time limits.

#include <string>

#include "devicelink/device_link.h"
#include "devicelink/state.h"

namespace devicelink {
namespace {

// The limit behind each DEVICELINK_LIMIT_* value, or null for an unknown one.
std::uint32_t* LimitField(int limit) {
  // A pointer returned here refers to the field in the state itself, so a write through it changes
  // that limit for the whole library until it is set again.
  State& state = GetState();
  switch (limit) {
    case DEVICELINK_LIMIT_SERIAL_PROBE_BYTE: return &state.serial.limits.probeByteMs;
    case DEVICELINK_LIMIT_SERIAL_WORK_BYTE: return &state.serial.limits.workByteMs;
    case DEVICELINK_LIMIT_SERIAL_REPEAT_PAUSE: return &state.serial.limits.repeatPauseMs;
    case DEVICELINK_LIMIT_SERIAL_RATE_CHANGE: return &state.serial.limits.rateChangeMs;
    case DEVICELINK_LIMIT_SERIAL_WAIT_SECOND: return &state.serial.limits.waitSecondMs;
    case DEVICELINK_LIMIT_HID_WRITE_REPORT: return &state.hid.limits.writeReportMs;
    case DEVICELINK_LIMIT_HID_FIXED_ADDRESS_READ: return &state.hid.limits.fixedAddressReadMs;
    case DEVICELINK_LIMIT_HID_RECORD_ADDRESS_READ: return &state.hid.limits.recordAddressReadMs;
    case DEVICELINK_LIMIT_HID_FEATURE_ANSWER: return &state.hid.limits.featureAnswerMs;
    case DEVICELINK_LIMIT_TCP_CONNECT: return &state.tcp.limits.connectMs;
    case DEVICELINK_LIMIT_TCP_ANSWER: return &state.tcp.limits.answerMs;
    case DEVICELINK_LIMIT_PIPE_CONNECT: return &state.pipeService.settings.connectLimitMs;
    case DEVICELINK_LIMIT_PIPE_ANSWER: return &state.pipeService.settings.answerLimitMs;
    case DEVICELINK_LIMIT_PIPE_WRITE: return &state.pipeService.settings.writeLimitMs;
    case DEVICELINK_LIMIT_DRIVER_READ_PAUSE: return &state.vendorDriver.limits.legacyReadPauseMs;
    // An unknown value yields null, which both DeviceGetLimit and DeviceSetLimit turn into -1.
    default: return nullptr;
  }
}

}  // namespace
}  // namespace devicelink

// The context is ignored, and a null line prints nothing.
void DeviceLineToStdout(void*, const char* line) {
  if (line != nullptr) devicelink::WriteLineToStdout(line);
}

void DeviceSetLineHandler(DeviceLineHandler handler, void* context) {
  devicelink::DiagnosticSink& sink = devicelink::GetState().pcsc.diagnostics;
  // A null handler empties the sink, so no lines are delivered.
  if (handler == nullptr) {
    sink = nullptr;
  } else if (handler == &DeviceLineToStdout) {
    // When the handler is the library's own stdout printer, the sink calls WriteLineToStdout
    // directly, with no context and no copy into a C string.
    sink = &devicelink::WriteLineToStdout;
  } else {
    // The lambda holds copies of handler and context; each line is copied into a temporary
    // std::string so the handler gets a terminated string, valid only during the call.
    sink = [handler, context](std::string_view line) { handler(context, std::string(line).c_str()); };
  }
}

int DeviceGetLimit(int limit, std::uint32_t* ms) {
  const std::uint32_t* field = devicelink::LimitField(limit);
  // An unknown limit or a null `ms` both give -1 and leave `*ms` untouched.
  if (field == nullptr || ms == nullptr) return -1;
  *ms = *field;
  return 0;
}

int DeviceSetLimit(int limit, std::uint32_t ms) {
  std::uint32_t* field = devicelink::LimitField(limit);
  // Any value is stored as given, zero included, with no range check.
  if (field == nullptr) return -1;
  *field = ms;
  return 0;
}
