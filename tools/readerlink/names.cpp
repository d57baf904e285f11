/*
 * Checks a typed reader name before anything is opened and puts readers into words. CheckName goes
 * through the prefixes in DeviceOpen's order and accepts a name only when it carries a whole
 * device number in range. A name DeviceLink would read only by its beginning is refused with the
 * name meant, and for ipHOST:PORT the port is split off into the result. DescribeOpen says what a
 * name and param would reach, and DescribeOpened describes a reader already open by its kind,
 * using DeviceLink's state for the PC/SC reader list.
 */
#include "tools/readerlink/names.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "devicelink/device_link.h"
#include "devicelink/state.h"
#include "platform/ascii.h"
#include "platform/device_path.h"
#include "platform/socket.h"

namespace readerlink {
namespace {

// rfind from position 0 can only match at the very start, so the rest of text is never searched.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string Dotted(std::uint32_t address) {
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF);
  return text;
}

// The run of digits starting at position, for messages: Number("hid12x", 3) is "12", and no digits
// give (none).
std::string Number(const std::string& name, std::size_t position) {
  std::string digits;
  for (std::size_t i = position; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    digits += name[i];
  }
  return digits.empty() ? "(none)" : digits;
}

// A device number of one byte, written whole: digits only, no leading zero, 1 … `highest`.
bool WholeNumber(std::string_view digits, unsigned highest) {
  // Lengths over three are refused before stoul, so the conversion cannot overflow; 0 and 007 fail
  // on the leading zero, and 12 fails a highest of 9.
  if (digits.empty() || digits.size() > 3 || digits[0] == '0' ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  return static_cast<unsigned>(std::stoul(std::string(digits))) <= highest;
}

// Sets the message and returns nullopt, so callers can refuse in one statement.
std::optional<ReaderName> Refuse(std::string* error, std::string text) {
  *error = std::move(text);
  return std::nullopt;
}

// "ccid10" is read as "ccid1": the name DeviceLink takes `text` for, from its first
// `length` characters.
std::optional<ReaderName> DidYouMean(const std::string& text, std::size_t length, std::string* error) {
  // The suggestion is lower-cased: CCID10 with length 5 gives ccid1.
  const std::string meant = platform::LowerAscii(text.substr(0, length));
  return Refuse(error, "'" + text + "' would be read as " + meant + ": did you mean " + meant + "?");
}

// A family of names that carry a device number after their prefix.
struct NumberedFamily {
  std::string_view prefix;
  Transport transport;
  unsigned highest;     // the highest number
  bool oneDigit;        // DeviceLink reads only the one digit after the prefix
};

// No prefix here is the start of another, so at most one family matches a name; highest is 9 for
// the one-digit families and 255 for the others.
constexpr NumberedFamily kFamilies[] = {
    {"usb", Transport::kVendorDriver, 255, false},
    {"flashdisk", Transport::kMassStorage, 9, true},
    {"vizorovo", Transport::kVendorDriver, 255, false},
    {"zedodev", Transport::kVendorDriver, 255, false},
    {"rivaza", Transport::kVendorDriver, 255, false},
    {"hid", Transport::kHid, 255, false},
    {"cdrom", Transport::kMassStorage, 9, true},
    {"ccid", Transport::kPcsc, 9, true},
};

// "/dev/ttyS2 at 9600 baud, parity none"; an alias shows where it leads.
std::string SerialLine(const std::string& name, std::uint32_t param, std::uint32_t option) {
  // An empty mapping means DeviceLink knows no node for this name.
  const std::string node = platform::MapDevicePath("\\\\.\\" + name);
  std::string where = node.empty() ? std::string("(no such port name)") : node;
  std::error_code ec;
  // Errors from is_symlink or read_symlink are ignored, and the line then shows the node alone.
  if (!node.empty() && std::filesystem::is_symlink(node, ec)) {
    where += " -> " + std::filesystem::read_symlink(node, ec).string();
  }
  // Parity is the low byte of option: E or O is shown as given, and anything else, 0 included, as
  // none.
  const char parity = static_cast<char>(option & 0xFF);
  return where + " at " + std::to_string(param) + " baud, parity " +
         (parity == 'E' || parity == 'O' ? std::string(1, parity) : std::string("none"));
}

// Several kinds share one word, and an unknown kind is just reader.
const char* KindName(std::uint8_t kind) {
  switch (kind) {
    case kKindVendorFile:
    case kKindVendorBlock:
    case kKindVendorControl:
    case kKindVendorRestart: return "vendor driver reader";
    case kKindSerialShort: return "serial reader with short frames";
    case kKindSerialLong: return "serial reader with long frames";
    case kKindMassStorage: return "mass-storage reader";
    case kKindHidFeature:
    case kKindHidFixedAddress:
    case kKindHidRecordAddress: return "HID reader";
    case kKindNetworkEnveloped: return "network reader with enveloped frames";
    case kKindNetworkPlain: return "network reader with plain frames";
    case kKindPcsc: return "PC/SC reader";
    default: return "reader";
  }
}

}  // namespace

std::string DescribeOpened(std::uint8_t kind, const std::string& name, std::uint32_t param,
                           std::uint32_t option) {
  std::string where;
  // Serial kinds describe the port and rate; kinds not handled here fall back to DescribeOpen from
  // the name.
  if (kind == kKindSerialShort || kind == kKindSerialLong) {
    where = SerialLine(name, param, option);
  } else if (kind == kKindPcsc && name.size() > 4) {
    // The reader the number picked, from the list of the open.
    const auto& pcsc = devicelink::GetState().pcsc;
    // The single digit after ccid: ccid2 picks readers[1] of DeviceLink's list from the open. A
    // character below 0 wraps to a huge value and, like a number past readerCount, falls back to
    // DescribeOpen.
    const std::size_t number = static_cast<std::size_t>(name[4] - '0');
    where = number >= 1 && number <= pcsc.readerCount ? "\"" + std::string(pcsc.readers[number - 1]) + "\""
                                                       : DescribeOpen(name, param, option);
  } else {
    where = DescribeOpen(name, param, option);
  }
  return "kind " + std::to_string(kind) + ", " + KindName(kind) + ": " + where;
}

// Matches on a lower-cased copy but keeps the typed text as the name. Returns the reader, with
// port set only for ipHOST:PORT, or nullopt after writing the reason to error.
std::optional<ReaderName> CheckName(const std::string& text, bool portGiven, std::string* error) {
  const std::string lower = platform::LowerAscii(text);
  ReaderName reader{text, std::nullopt, Transport::kSerial};
  // The same order of prefixes as DeviceOpen's.
  if (StartsWith(lower, "com6") || StartsWith(lower, "com7") || StartsWith(lower, "com8") ||
      StartsWith(lower, "com9")) {
    // Anything after com6 … com9 is refused with the four-character name: com60 would be read as
    // com6.
    if (lower.size() != 4) return DidYouMean(text, 4, error);
    reader.transport = Transport::kNetworkPlain;
    return reader;
  }
  if (StartsWith(lower, "com")) {
    // Any com name SerialPortNumber gives 0 for is refused.
    if (platform::SerialPortNumber(lower) == 0) {
      return Refuse(error, "'" + text + "' is no serial port: a serial port is named com1 to com" +
                               std::to_string(platform::kMaxSerialPort) +
                               " (com6 to com9 name network readers)");
    }
    return reader;
  }
  if (StartsWith(lower, "ip")) {
    // The host keeps its typed case; only the prefix was matched without regard to case.
    std::string host = text.substr(2);
    if (const auto colon = host.find(':'); colon != std::string::npos) {
      const std::string portText = host.substr(colon + 1);
      host.resize(colon);
      // One to five digits and at most 65535; the length check keeps stoul from overflowing.
      if (portText.empty() || portText.size() > 5 ||
          portText.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(portText) > 65535) {
        return Refuse(error, "'" + text + "': the port after ':' is a number 0 to 65535");
      }
      // The port may come from the name or from --param, never from both.
      if (portGiven) return Refuse(error, "'" + text + "' gives the port, and so does --param: give it once");
      reader.port = static_cast<std::uint32_t>(std::stoul(portText));
    } else if (!portGiven) {
      return Refuse(error, "'" + text + "' needs a port: ip" + host + ":PORT (or --param PORT)");
    }
    // nullptr: only whether host parses is wanted here.
    if (!platform::ParseIpv4Address(host, nullptr)) {
      return Refuse(error, "'" + text + "': '" + host + "' is not an IPv4 address");
    }
    // The :PORT part is dropped from the name, since the port travels as param.
    reader.name = text.substr(0, 2) + host;
    reader.transport = Transport::kNetworkEnveloped;
    return reader;
  }
  for (const NumberedFamily& family : kFamilies) {
    if (!StartsWith(lower, std::string(family.prefix).c_str())) continue;
    const std::string_view number = std::string_view(lower).substr(family.prefix.size());
    reader.transport = family.transport;
    if (WholeNumber(number, family.highest)) return reader;
    const std::string example = std::string(family.prefix) + "1";
    // The digits DeviceLink would read, when a name goes on after them.
    const std::size_t digits = family.oneDigit ? 1 : number.find_first_not_of("0123456789");
    if (digits != std::string_view::npos && digits < number.size() &&
        WholeNumber(number.substr(0, digits), family.highest)) {
      return DidYouMean(text, family.prefix.size() + digits, error);
    }
    return Refuse(error, "'" + text + "' is no reader name: " + std::string(family.prefix) +
                             " takes a number 1 to " + std::to_string(family.highest) + " (" +
                             example + ")");
  }
  return Refuse(error, "no transport takes the name '" + text +
                           "' (com…, hid…, ccid…, ip…, usb…, flashdisk…, cdrom…)");
}

// Says in words what DeviceOpen would reach for a name and param, checking prefixes in the same
// order, with com6 … com9 before com so they are never described as serial.
std::string DescribeOpen(const std::string& name, std::uint32_t param, std::uint32_t option) {
  const std::string lower = platform::LowerAscii(name);
  if (StartsWith(lower, "com6")) {
    // For com6, param is read as a packed IPv4 address.
    return "network reader " + Dotted(param) + ":9500, plain frames (address from --param)";
  }
  if (StartsWith(lower, "com7")) {
    return "network reader 192.168.1." + std::to_string(param) + ":5000, plain frames";
  }
  if (StartsWith(lower, "com8")) {
    return "network reader 192.168.2.136:" + std::to_string(param) + ", plain frames";
  }
  if (StartsWith(lower, "com9")) return "network reader 192.168.1.20:23, enveloped frames";
  if (StartsWith(lower, "com")) {
    return "serial port " + SerialLine(name, param, option) +
           ", identified as a short- or long-frame reader";
  }
  if (StartsWith(lower, "usb")) {
    // The usb digits are shown under each node prefix DeviceLink may open for them.
    const std::string n = Number(name, 3);
    return "vendor driver device " + n + " (/dev/wdk0601t" + n + ", /dev/zedodev" + n +
           ", /dev/doraz" + n + ", /dev/rivaza" + n + ")";
  }
  if (StartsWith(lower, "flashdisk")) {
    return "USB mass-storage disk " + Number(name, 9) + ", then through the relaying service";
  }
  if (StartsWith(lower, "vizorovo") || StartsWith(lower, "zedodev") || StartsWith(lower, "rivaza")) {
    return "vendor driver device object (opened only on the legacy platforms)";
  }
  if (StartsWith(lower, "hid")) return "HID reader slot " + Number(name, 3) + " (USB vendor 163C)";
  if (StartsWith(lower, "cdrom")) {
    return "USB mass-storage CD-ROM " + Number(name, 5) + ", then through the relaying service";
  }
  if (StartsWith(lower, "ip")) {
    return "network reader " + name.substr(2) + ":" + std::to_string(param) + ", enveloped frames";
  }
  if (StartsWith(lower, "ccid")) {
    // Only the one character after ccid is shown, matching DeviceLink's one-digit reading.
    return "PC/SC reader " + (name.size() > 4 ? name.substr(4, 1) : std::string("(none)")) +
           " of pcscd's list";
  }
  return "no transport takes this name (com…, hid…, ccid…, ip…, usb…, flashdisk…, cdrom…)";
}

}  // namespace readerlink
