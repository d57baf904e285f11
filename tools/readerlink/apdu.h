#pragma once
// Command text of readerlink: hexadecimal APDUs, the scriptor-style script format, and the
// hexadecimal forms the output uses.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace readerlink {

using Bytes = std::vector<std::uint8_t>;

// The longest command DeviceLink carries on every transport.
inline constexpr std::size_t kMaxCommand = 255;

// Reads bytes written in hexadecimal, spaces and tabs anywhere between digits (none at all
// gives no bytes). On a malformed text returns nothing and says why in `*error`.
std::optional<Bytes> ParseHex(std::string_view text, std::string* error);

// Reads an APDU written in hexadecimal, spaces and tabs anywhere between digits. It must
// have 1 to 255 bytes; from 6 bytes on, byte 4 is the length Lc of the data that follow
// (and a last byte Le may follow them). On a malformed text returns nothing and says why in
// `*error` ("odd number of hex digits (7)", "'G' is not a hex digit", …).
// With `raw` only the hex text is checked: an empty command, one whose Lc does not match its
// data, or one longer than 255 bytes goes to the transport as it stands, and the transport's
// own limit decides (DeviceExchangeFull refuses what it cannot carry whole with 0xFFFA).
std::optional<Bytes> ParseApdu(std::string_view text, std::string* error, bool raw = false);

// The longest raw command readerlink takes: the longest any transport carries (an
// extended-length APDU on PC/SC).
inline constexpr std::size_t kMaxRawCommand = 65544;

// "00 B0 00 00 04": upper-case pairs separated by one space ("" for no bytes).
std::string SpacedHex(std::span<const std::uint8_t> bytes);
// "00B0000004".
std::string PlainHex(std::span<const std::uint8_t> bytes);

struct ScriptStep {
  enum class Kind { kApdu, kReset, kExit };
  Kind kind = Kind::kApdu;
  Bytes apdu;         // kApdu
  int line = 0;       // 1-based line of the script
  bool cold = false;  // kReset: "reset cold"
};

enum class LineKind { kBlank, kStep, kError };

// Reads one line of a script (or of the interactive prompt): a hex APDU (checked as ParseApdu
// checks it, `raw` included), "reset" (a warm card reset; "reset warm" says the same), "reset
// cold", "exit", or nothing but blanks and a "#" comment. kStep fills `*step`; kError says
// why in `*error`.
LineKind ParseScriptLine(std::string_view text, int line, ScriptStep* step, std::string* error,
                         bool raw = false);

// Reads a script, one line as ParseScriptLine reads it. The whole script is checked before
// anything is sent: on the first malformed line returns nothing and gives "line N: …" in
// `*error`. Steps after "exit" are not kept.
std::optional<std::vector<ScriptStep>> ParseScript(std::string_view text, std::string* error,
                                                   bool raw = false);

}  // namespace readerlink
