#pragma once
// The one trace hook of DeviceLink: every transport reports each frame it puts on the wire
// and each frame it takes off it, so a tool can show a session byte for byte
// (`readerlink --trace`). Unset, a report costs one test of a pointer.
//
//   devicelink::SetTraceHook([](void*, const devicelink::TraceEvent& e) { … }, nullptr);
//
// The hook lives in the process-wide state (ResetState() removes it) and is called on the
// thread that runs the exchange; it must not call back into DeviceLink.

#include <cstdint>
#include <span>

#include "devicelink/device_link.h"

namespace devicelink {

enum class TraceDirection : std::uint8_t {
  kToReader,    // written by the library
  kFromReader,  // read by the library
};

struct TraceEvent {
  TraceDirection direction;
  const char* transport;  // "serial", "hid", "pcsc", "tcp", "scsi", "driver", "pipe", "envelope"
  std::span<const std::uint8_t> bytes;
};

using TraceFn = void (*)(void* context, const TraceEvent& event);

struct TraceHook {
  TraceFn fn = nullptr;
  void* context = nullptr;
};

DEVICELINK_PROJECT_API void SetTraceHook(TraceFn fn, void* context);

// Reports one frame to the hook, if there is one.
void TraceFrame(TraceDirection direction, const char* transport,
                std::span<const std::uint8_t> bytes);

}  // namespace devicelink
