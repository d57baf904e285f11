/*
 * Turns the result of a DeviceLink exchange into a StatusInfo holding a code text and a meaning.
 * DescribeStatus branches first on the source the caller took from DeviceLastResultSource. A
 * library value above 16 bits is printed as eight hex digits and, on a PC/SC handle, named through
 * the PC/SC result tables. A smaller library value gets a name from LibraryMeaning, chosen by
 * transport kind and sometimes by the command sent. A card value becomes a two-byte status word,
 * which IsoMeaning looks up in the ISO table. StatusLine joins code and meaning and tags library
 * values.
 */
#include "tools/readerlink/status.h"

#include <cstdio>

#include "devicelink/device_link.h"
#include "devicelink/status.h"
#include "platform/pcsc.h"

namespace readerlink {
namespace {

using namespace devicelink;

std::string Hex16(std::uint32_t value) {
  char text[12];
  // Callers pass at most 0xFFFF, so the text is "0x" and four digits, e.g. 0x6FF0 gives "0x6FF0".
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// A library value: its name by kind (some depend on the command), or nothing when the kind
// never produces it.
const char* LibraryMeaning(std::uint8_t kind, std::uint32_t status,
                           std::span<const std::uint8_t> command) {
  // These groups decide which kinds a name applies to; a value that is not named for the handle's
  // kind yields null, and DescribeStatus then calls it "a value of DeviceLink's own".
  const bool serial = kind == kKindSerialShort || kind == kKindSerialLong;
  const bool network = kind == kKindNetworkEnveloped || kind == kKindNetworkPlain;
  const bool hid = kind == kKindHidFeature || kind == kKindHidFixedAddress ||
                   kind == kKindHidRecordAddress;
  switch (status) {
    case kStatusFailure:
      return "no answer, or a fault in the exchange";
    case kStatusResponseTooLarge:
      return "the answer does not fit the response buffer";
    case kStatusCommandTooLong:
      return "the command is longer than the transport carries; nothing was sent";
    case kStatusNoValidAnswer:
      // The same value has three names depending on the kind, and none on PC/SC, mass-storage or
      // the other HID kinds.
      if (serial || network) return "no valid answer from the reader";
      if (kind == kKindHidFeature) return "no answer within the time limit";
      if (kind == kKindVendorFile) return "the reader stayed busy";
      return nullptr;
    case kStatusHidWriteFailed:
      // The report write and read failures are named only for the HID kinds other than the
      // feature-report kind, which has its own send and read values below.
      return hid && kind != kKindHidFeature ? "writing the command reports failed" : nullptr;
    case kStatusHidReadTimeout:
      return hid && kind != kKindHidFeature ? "no input report within the time limit" : nullptr;
    case kStatusHidCapsFailed:
      return hid ? "the reader's HID capabilities are unusable" : nullptr;
    case kStatusHidFeatureSendFailed:
      return kind == kKindHidFeature ? "sending a feature report failed" : nullptr;
    case kStatusHidFeatureReadFailed:
      return kind == kKindHidFeature ? "reading a feature report failed" : nullptr;
    case kStatusHidShortAnswer:
      return hid ? "the answer is shorter than a status word" : nullptr;
    case kStatusNoStartByte:
      return kind == kKindSerialLong ? "no start byte received" : nullptr;
    case kStatusWrongParameter:
      // On a short-frame reader the library refuses a rate-change command (00 16 r 00 00)
      // with a rate code it does not know; any other 6A 86 is the card's.
      if (kind == kKindSerialShort && command.size() >= 5 && command[0] == 0x00 &&
          command[1] == 0x16 && command[3] == 0x00 && command[4] == 0x00) {
        return "unsupported rate code";
      }
      // A long-frame reader refuses an empty command or one over 512 bytes with this value;
      // otherwise it is left to the card branch or the generic name.
      if (kind == kKindSerialLong && (command.empty() || command.size() > 512)) {
        return "command length out of range";
      }
      return nullptr;
    case kStatusPcscShortAnswer:
      return kind == kKindPcsc ? "the card's answer is shorter than a status word" : nullptr;
    case kStatusMassStorageTooLong:
      return kind == kKindMassStorage ? "the answer is longer than 255 bytes" : nullptr;
    case kStatusReaderBusy:
      return kind == kKindMassStorage ? "the reader stayed busy" : nullptr;
    case kStatusAnswerNotReady:
      return kind == kKindMassStorage ? "the answer was not ready in time" : nullptr;
    case kStatusReaderError:
      return kind == kKindMassStorage ? "the reader reported an error" : nullptr;
    case kStatusResetFailed:
      return kind == kKindVendorRestart ? "the reset request failed" : nullptr;
    case kStatusReaderRestarted:
      return kind == kKindVendorRestart ? "the reader has been restarted; reopen it" : nullptr;
    case kStatusReaderRefused:
      return kind == kKindVendorRestart ? "the reader refused the command" : nullptr;
    default:
      break;
  }
  return nullptr;
}

// An entry matches a status word when the word ANDed with mask equals sw, so mask 0xFF00 stands
// for a whole SW1 family.
struct IsoStatus {
  std::uint16_t sw;
  std::uint16_t mask;  // which bits of sw must match
  const char* meaning;
};

// ISO/IEC 7816-4 status words, the exact ones first.
constexpr IsoStatus kIsoStatuses[] = {
    {0x9000, 0xFFFF, "normal processing"},
    {0x6200, 0xFFFF, "warning: no information given"},
    {0x6281, 0xFFFF, "warning: part of returned data may be corrupted"},
    {0x6282, 0xFFFF, "warning: end of file or record reached before reading Ne bytes"},
    {0x6283, 0xFFFF, "warning: selected file deactivated"},
    {0x6284, 0xFFFF, "warning: file control information not formatted"},
    {0x6300, 0xFFFF, "warning: no information given (non-volatile memory changed)"},
    {0x6381, 0xFFFF, "warning: file filled up by the last write"},
    {0x6400, 0xFFFF, "execution error: non-volatile memory unchanged"},
    {0x6581, 0xFFFF, "execution error: memory failure"},
    {0x6700, 0xFFFF, "wrong length"},
    {0x6881, 0xFFFF, "logical channel not supported"},
    {0x6882, 0xFFFF, "secure messaging not supported"},
    {0x6981, 0xFFFF, "command incompatible with file structure"},
    {0x6982, 0xFFFF, "security status not satisfied"},
    {0x6983, 0xFFFF, "authentication method blocked"},
    {0x6984, 0xFFFF, "reference data not usable"},
    {0x6985, 0xFFFF, "conditions of use not satisfied"},
    {0x6986, 0xFFFF, "command not allowed (no current EF)"},
    {0x6987, 0xFFFF, "expected secure messaging data objects missing"},
    {0x6988, 0xFFFF, "incorrect secure messaging data objects"},
    {0x6A80, 0xFFFF, "incorrect parameters in the command data field"},
    {0x6A81, 0xFFFF, "function not supported"},
    {0x6A82, 0xFFFF, "file not found"},
    {0x6A83, 0xFFFF, "record not found"},
    {0x6A84, 0xFFFF, "not enough memory space in the file"},
    {0x6A86, 0xFFFF, "incorrect parameters P1-P2"},
    {0x6A87, 0xFFFF, "Nc inconsistent with P1-P2"},
    {0x6A88, 0xFFFF, "referenced data not found"},
    {0x6B00, 0xFFFF, "wrong parameters P1-P2"},
    {0x6D00, 0xFFFF, "instruction code not supported or invalid"},
    {0x6E00, 0xFFFF, "class not supported"},
    {0x6F00, 0xFFFF, "no precise diagnosis"},
    {0x6100, 0xFF00, "response bytes still available"},
    {0x63C0, 0xFFF0, "warning: counter"},
    {0x6C00, 0xFF00, "wrong Le field"},
    {0x6200, 0xFF00, "warning: state of non-volatile memory unchanged"},
    {0x6300, 0xFF00, "warning: state of non-volatile memory changed"},
    {0x6400, 0xFF00, "execution error: state of non-volatile memory unchanged"},
    {0x6500, 0xFF00, "execution error: state of non-volatile memory changed"},
    {0x6800, 0xFF00, "functions in CLA not supported"},
    {0x6900, 0xFF00, "command not allowed"},
    {0x6A00, 0xFF00, "wrong parameters P1-P2"},
};

// The table is walked in order, so exact entries win over the masked families after them: 6A 86
// finds its own entry, while 6A 99 falls through to the 6A xx family "wrong parameters P1-P2".
std::string IsoMeaning(std::uint16_t sw) {
  for (const IsoStatus& s : kIsoStatuses) {
    if ((sw & s.mask) != s.sw) continue;
    const auto sw2 = static_cast<std::uint8_t>(sw & 0xFF);
    char text[96];
    // For 61 xx, SW2 counts the bytes still waiting and 00 means 256: 61 10 gives "16 response
    // bytes still available".
    if (s.mask == 0xFF00 && (sw >> 8) == 0x61) {
      std::snprintf(text, sizeof text, "%u response bytes still available", sw2 == 0 ? 256u : sw2);
      return text;
    }
    // 6C xx carries the right Le the same way: 6C 00 gives "wrong Le field: 256 bytes available".
    if (s.mask == 0xFF00 && (sw >> 8) == 0x6C) {
      std::snprintf(text, sizeof text, "wrong Le field: %u bytes available", sw2 == 0 ? 256u : sw2);
      return text;
    }
    // Only the 63 Cx entry has this mask; its low nibble is the counter, so 63 C3 gives "warning:
    // counter 3".
    if (s.mask == 0xFFF0) {
      std::snprintf(text, sizeof text, "warning: counter %u", sw2 & 0x0Fu);
      return text;
    }
    return s.meaning;
  }
  // Reached when no entry matches, e.g. for a 9x xx word other than 90 00.
  return "unknown status word";
}

}  // namespace

StatusInfo DescribeStatus(std::uint8_t kind, std::uint32_t status,
                          std::span<const std::uint8_t> command, StatusSource source) {
  StatusInfo info;
  info.source = source;
  if (source == StatusSource::kLibrary) {
    // A value wider than 16 bits cannot be a status word; on a PC/SC handle it is treated as a
    // PC/SC result code and named when PcscResultName knows it.
    if (status > 0xFFFF) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08X", status);
      info.code = code;
      const char* name = kind == kKindPcsc ? platform::PcscResultName(status) : nullptr;
      info.meaning = name != nullptr ? std::string(name) + ", " + platform::PcscResultMeaning(status)
                     : kind == kKindPcsc ? "PC/SC error"
                                         : "value outside the status words";
      return info;
    }
    // Library values never set success, so a library answer always counts as a failure.
    const char* meaning = LibraryMeaning(kind, status, command);
    info.code = Hex16(status);
    info.meaning = meaning != nullptr ? meaning : "a value of DeviceLink's own";
    return info;
  }
  // On a short-frame serial reader a card-sourced value that fits in one byte is the frame status
  // alone; it is checked before the status-word branch and also leaves success false.
  if (kind == kKindSerialShort && status <= 0xFF) {
    // A short-frame answer without status bytes gives the reader's frame status alone.
    info.code = Hex16(status);
    info.meaning = "reader frame status without a status word";
    return info;
  }
  // Only the low 16 bits are used; the code is spaced hex, e.g. 0x6A86 gives "6A 86".
  const auto sw = static_cast<std::uint16_t>(status);
  char code[8];
  std::snprintf(code, sizeof code, "%02X %02X", sw >> 8, sw & 0xFF);
  info.code = code;
  info.meaning = IsoMeaning(sw);
  // Only 90 00 and the 61 xx family count as success, matching kExitOk.
  info.success = sw == 0x9000 || (sw >> 8) == 0x61;
  return info;
}

StatusSource LastResultSource() {
  // Any source other than the card one, as DeviceLink reports it, is taken as the library's.
  return DeviceLastResultSource() == DEVICELINK_SOURCE_CARD ? StatusSource::kCard
                                                            : StatusSource::kLibrary;
}

std::string StatusLine(const StatusInfo& info) {
  // E.g. "6A 82: file not found" for a card, "0x6FF0: no valid answer from the reader
  // (DeviceLink)" for the library.
  return info.code + ": " + info.meaning +
         (info.source == StatusSource::kLibrary ? " (DeviceLink)" : "");
}

}  // namespace readerlink
