// The per-thread failure reason behind DeviceLastError().

#include "devicelink/last_error.h"

#include <cstdio>
#include <cstring>

#include "devicelink/device_link.h"

namespace devicelink {
namespace {

std::string& Reason() {
  // thread_local gives each thread its own reason, built on that thread's first use.
  thread_local std::string reason;
  return reason;
}

}  // namespace

void SetLastError(std::string text) { Reason() = std::move(text); }

void SetLastErrorFromErrno(std::string_view call, std::string_view object, int err) {
  std::string text(call);
  if (!object.empty()) {
    text += ' ';
    text += object;
  }
  text += ": ";
  char buffer[256];
  // The GNU strerror_r returns the text, which need not be in `buffer`.
  text += strerror_r(err, buffer, sizeof buffer);
  Reason() = std::move(text);
}

void ClearLastError() { Reason().clear(); }

const std::string& LastError() { return Reason(); }

void SetLastErrorIfEmpty(std::string text) {
  if (Reason().empty()) Reason() = std::move(text);
}

void SetIdentificationFailure(std::uint32_t status, std::uint32_t silenceLimitMs) {
  // A silent reader's reason is replaced outright, even when the transport already added its own "
  // within N ms".
  if (Reason().starts_with(kNoAnswer)) {
    Reason() = "no answer to the identification request within " + std::to_string(silenceLimitMs) +
               " ms";
    return;
  }
  char hex[16];
  // At least four upper-case hex digits, e.g. 0x6A82 gives "6A82"; sixteen bytes hold any 32-bit
  // value.
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(status));
  // The IfEmpty form keeps any other reason the transport already gave.
  SetLastErrorIfEmpty(std::string("the reader answered the identification request with ") + hex);
}

}  // namespace devicelink
