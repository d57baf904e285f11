#pragma once
// HID transport: readers of vendor 0x163C attached as USB human-interface devices.
// Kinds 5 (feature reports), 6 (input/output reports, fixed address 0x12) and 11
// (input/output reports, the handle's address). The kind follows from the product
// identifier in the device path: PID_07… gives 6, PID_0A… gives 11, any other 5.
//
// Messages travel in reports of L bytes: report ID 0x00, address byte, control byte
// (sequence number, plus 0x40 on every second chunk, plus 0x20 when another chunk follows),
// data size, at most L − 4 data bytes. A received report with control byte 0xC3 is a busy
// report and is dropped. Answers end in a two-byte status word.
//
// Results beyond the reader's status words (devicelink/status.h):
//   0x6FF1  kinds 6/11: writing the command reports failed (kind 11 after one rewrite,
//           unless the reader is gone)
//   0x6FF2  kinds 6/11: no input report other than busy reports within the read time limit
//           (busy reports do not restart the wait), or the read refused
//   0xFFF1  capabilities unavailable or unusable (report length under 5) — all three kinds
//   0xFFF4  kind 5: a set-feature request refused
//   0xFFF5  kind 5: get-feature refused more often than the retry allowance of one answer,
//           or the reader gone (unplugged), which is not retried
//   0x6FF0  kind 5: one answer took longer than the answer limit
//   0xFFF8  the joined answer is shorter than the two status bytes — all three kinds
//   0xFFF9  kind 6: a chunk that announced another one was not full, leaving a gap
//   0xFFFB  the answer does not fit into the caller's buffer (the rest of the answer is
//           still read from the reader, so the next exchange starts clean)
//
// Kinds 6 and 11 read the rest of an answer that already failed (0xFFF9, 0xFFFB) within one
// more read time limit, so a reader that announces chunks for ever cannot hold the exchange.
// Every limit and pause runs on the state's clock (`platform::Clock`). A reader that is gone
// (the facility answers HidIo::kGone: unplugged) ends the exchange at once; the rewrite of
// kind 11 and the get-feature retries of kind 5 are for a reader that refuses a request.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "devicelink/transport.h"

namespace devicelink {

// The time limits and retry allowances of the transport. Tests shorten them.
struct HidLimits {
  std::uint32_t writeReportMs = 1000;         // per written report (kinds 6 and 11)
  std::uint32_t fixedAddressReadMs = 190000;  // per awaited input report, kind 6
  std::uint32_t recordAddressReadMs = 60000;  // per awaited input report, kind 11
  std::uint32_t rewritePauseMs = 10;          // kind 11: pause before writing a message again
  std::uint32_t featureRetryPauseMs = 5000;   // kind 5: pause between refused get-feature requests
  std::uint32_t featureBusyPauseMs = 10;      // kind 5: pause after a busy report before polling again
  std::uint32_t featureAnswerMs = 180000;     // kind 5: limit of one whole answer
  int featureRetries = 13;                    // kind 5: refused get-feature requests per answer
};

// The process-wide numbering of readers: nine slots, reached by the names hid1 … hid9.
// A slot keeps its (upper-cased) device path for the life of the process, also after the
// reader is unplugged; only the in-use flags are recomputed at every open.
struct HidSlot {
  bool inUse = false;
  std::string path;
};
using HidSlotTable = std::array<HidSlot, 9>;

struct HidState {
  HidSlotTable slots;
  HidLimits limits;
};

// Refreshes the slot table from the readers present now, as an open does, and returns it:
// the names hid1 … hid9 of the slots in use reach their readers. For listing tools.
DEVICELINK_PROJECT_API const HidSlotTable& RefreshHidSlots();

// Opens "hid1" … "hid9" (any letter case); the numeric arguments of DeviceOpen are not used.
// The number is taken modulo 256 ("hid257" is slot 1). Every open with a number other than 0
// refreshes the slot table, also one whose number is above 9 and therefore fails.
DeviceHandle* HidOpen(const char* name);

std::uint32_t HidFeatureExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                 const std::uint8_t* cmd, std::uint32_t* respLen,
                                 std::span<std::uint8_t> resp);
std::uint32_t HidFixedAddressExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                      const std::uint8_t* cmd, std::uint32_t* respLen,
                                      std::span<std::uint8_t> resp);
std::uint32_t HidRecordAddressExchange(DeviceHandle* handle, std::uint32_t cmdLen,
                                       const std::uint8_t* cmd, std::uint32_t* respLen,
                                       std::span<std::uint8_t> resp);

}  // namespace devicelink
