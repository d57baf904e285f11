#pragma once
// What a DeviceExchange result means: a status word of the card (with its ISO 7816-4
// meaning) or one of DeviceLink's own values. Which of the two it is, DeviceLink says
// (DeviceLastResultSource): a card may answer 6F F0 or 6A 86 as well. The names of the
// library's values depend on the transport kind of the handle (0x6FF0 is "no valid answer"
// on serial and network readers, a time-out on HID kind 5).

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

// `command` is the command that was sent (the names of a few library values depend on it);
// `source` what DeviceLastResultSource() said right after the exchange.
StatusInfo DescribeStatus(std::uint8_t kind, std::uint32_t status,
                          std::span<const std::uint8_t> command, StatusSource source);

// The source of the calling thread's last exchange result, as DeviceLink reports it.
StatusSource LastResultSource();

// "90 00: normal processing" or "0x6FF0: no valid answer from the reader (DeviceLink)".
std::string StatusLine(const StatusInfo& info);

}  // namespace readerlink
