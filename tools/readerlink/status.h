#pragma once
// What a DeviceExchange result means: a status word of the card (with its ISO 7816-4
// meaning) or one of DeviceLink's own values, which depend on the transport kind of the
// handle (a serial reader's 6A 86 may be the library refusing a rate code; 0x6FF0 is the
// library's "no valid answer" on serial, network and HID kind 5, but a card's status word on
// PC/SC).

#include <cstdint>
#include <span>
#include <string>

namespace readerlink {

enum class StatusSource { kCard, kLibrary };

struct StatusInfo {
  StatusSource source = StatusSource::kCard;
  bool success = false;  // 90 00 or 61 xx
  std::string code;      // "90 00" for a status word, "0x6FF0" for a library value
  std::string meaning;   // "normal processing", "no valid answer from the reader", …
};

// `command` is the command that was sent (a few library values depend on it).
StatusInfo DescribeStatus(std::uint8_t kind, std::uint32_t status,
                          std::span<const std::uint8_t> command);

// "90 00: normal processing" or "0x6FF0: no valid answer from the reader (DeviceLink)".
std::string StatusLine(const StatusInfo& info);

}  // namespace readerlink
