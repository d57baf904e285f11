/*
 * Stores the trace hook in the shared State; TraceFrame calls it only when a function is set.
 */
#include "devicelink/trace.h"

#include "devicelink/state.h"

namespace devicelink {

void SetTraceHook(TraceFn fn, void* context) { GetState().trace = {fn, context}; }

void TraceFrame(TraceDirection direction, const char* transport,
                std::span<const std::uint8_t> bytes) {
  const TraceHook& hook = GetState().trace;
  if (hook.fn != nullptr) hook.fn(hook.context, {direction, transport, bytes});
}

}  // namespace devicelink
