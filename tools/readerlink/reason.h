#pragma once
// Why DeviceLink's last open or exchange failed (DeviceLastError), with a hint where one
// helps the user on.

#include <string>

#include "tools/readerlink/names.h"

namespace readerlink {

struct FailureReason {
  std::string reason;  // DeviceLastError() of the failed call; "" when it gave none
  std::string hint;    // what to try ("" when nothing sensible can be said)
};

// The reason of the calling thread's last failed DeviceLink call on a reader of `transport`,
// and its hint.
FailureReason LastFailure(Transport transport);

// The hint for a reason text.
std::string HintFor(const std::string& reason, Transport transport);

}  // namespace readerlink
