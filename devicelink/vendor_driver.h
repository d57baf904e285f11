#pragma once
// Vendor driver devices: readers served by their maker's kernel driver, reached through the
// driver's device objects (platform/device_control.h). Kinds 1 (reader frames written and
// read as a file), 3 (command blocks), 8 (reader frames in a control request) and 9 (as 8,
// with the restart of a hung reader).
//
// Results beyond the reader's status words:
//   0xFFFF  a request, write or read failed, or the answer is too short or malformed
//   0x6FF0  kind 1: the reader was still busy after four sends
//   0x5100  kind 9: the reset request failed
//   0x5151  kind 9: the handle has been closed and released and the reader restarted
//   0x5152  kind 9: the reader refused, without data
//   0xFFFB  the answer does not fit into the caller's buffer

#include <cstdint>
#include <span>

#include "devicelink/transport.h"

namespace devicelink {

// Retry allowances and pauses. Tests shorten them.
struct VendorDriverLimits {
  int frameAttempts = 100;         // kind 1: writes, and reads, until one succeeds
  int busyResends = 3;             // kind 1: sends after a busy answer (0x6FF0)
  int legacyBlockReads = 500;      // kind 3 on the legacy platform: reads of one answer
  std::uint32_t legacyReadPauseMs = 100;  // … and the pause between them
};

// Process-wide vendor-driver state; part of State. The control-request path and the
// file path of the legacy platform number their command blocks with one counter each,
// shared by all handles and wrapping after 255.
struct VendorDriverState {
  std::uint8_t controlSequence = 0;
  std::uint8_t fileSequence = 0;
  VendorDriverLimits limits;
};

// Opens usb…, "vizorovo…", "zedodev…" and "rivaza…" names (unchanged). The low 16 bits of
// `param` choose the share mode (1 shared, else exclusive) and become the driver mode.
DeviceHandle* VendorDriverOpen(const char* name, std::uint32_t param);

std::uint32_t VendorFileExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                 const std::uint8_t* cmd, std::uint32_t* respLen,
                                 std::span<std::uint8_t> resp);  // kind 1
std::uint32_t VendorBlockExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                  const std::uint8_t* cmd, std::uint32_t* respLen,
                                  std::span<std::uint8_t> resp);  // kind 3
std::uint32_t VendorControlExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                    const std::uint8_t* cmd, std::uint32_t* respLen,
                                    std::span<std::uint8_t> resp);  // kind 8
// Kind 9. An answer of 0x5151 means the routine has already closed and released the record;
// a data answer whose status word is 51 51 gives 0x6FF0 instead (the record stays open).
std::uint32_t VendorRestartExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                    const std::uint8_t* cmd, std::uint32_t* respLen,
                                    std::span<std::uint8_t> resp);

// The class query: control request `code` (0x220010 or 0x312000) with no input and the
// 128-byte `answer` as output. 0 with the answer bytes and their number in `*count`, or 3
// when the request fails.
inline constexpr std::size_t kDriverClassAnswerSize = 128;
std::uint32_t DriverClassQuery(platform::OsHandle device, std::uint32_t code,
                               std::span<std::uint8_t, kDriverClassAnswerSize> answer,
                               std::uint32_t* count);

// Restarts the reader 163C:0A01 through the device installer; does nothing when none is
// present.
void ReaderRestart();

}  // namespace devicelink
