#pragma once
// The reason behind the calling thread's last failing DeviceOpen, DeviceExchange or
// DeviceExchangeFull, as DeviceLastError() returns it. The public entry points clear it on
// entry and on success; a transport sets it where it knows why a call failed, and the last
// text set before the entry point returns is the one the caller sees.

#include <cstdint>
#include <string>
#include <string_view>

namespace devicelink {

// Replaces the reason with `text`.
void SetLastError(std::string text);

// Sets "<call> <object>: <strerror(err)>", e.g. "open /dev/ttyS2: Permission denied";
// without an object "<call>: <text>".
void SetLastErrorFromErrno(std::string_view call, std::string_view object, int err);

// Empties the reason.
void ClearLastError();

// The current reason ("" when none).
const std::string& LastError();

// Sets `text` only when no more specific reason was set since the entry point cleared it.
void SetLastErrorIfEmpty(std::string text);

// How an exchange's reason begins when the reader sent nothing at all (a transport that knows
// its limit adds " within N ms").
inline constexpr std::string_view kNoAnswer = "no answer from the reader";

// Says why the identification request of an open failed with `status`: "no answer to the
// identification request within `silenceLimitMs` ms" when the reader stayed silent, the
// transport's reason when it gave another, otherwise the status the reader answered.
void SetIdentificationFailure(std::uint32_t status, std::uint32_t silenceLimitMs);

}  // namespace devicelink
