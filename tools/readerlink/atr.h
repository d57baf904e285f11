#pragma once
// The card's answer to reset (ATR), decoded as ISO/IEC 7816-3 structures it: TS, T0, the
// interface bytes TAi/TBi/TCi/TDi with their meaning, the historical bytes (category
// indicator and COMPACT-TLV objects) and the check byte TCK. Pure functions: `readerlink atr`
// and every PC/SC open with --verbose print the same decoding.
//
// PC/SC hands the ATR over in direct form whatever the card's convention (TS 3F still names
// the inverse convention): such an ATR is decoded as it stands. Only TS 03, the inverse
// convention's bytes as a direct-convention receiver reads them off the line, is converted.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/readerlink/apdu.h"

namespace readerlink {

struct AtrField {
  std::string label;    // "TS", "T0", "TA1", …, "historical", "TCK"
  std::string bytes;    // the byte(s) as spaced hex, "" when absent
  std::string meaning;  // what they say
};

struct AtrDecoding {
  Bytes atr;                        // as given (TS 03: after conversion to direct form)
  bool inverse = false;             // TS 3F (or 03)
  std::vector<AtrField> fields;     // in the order of the ATR
  std::vector<int> protocols;       // offered, from the TDi (T=0 when there is no TD1)
  Bytes historical;
  bool tckExpected = false;         // some TDi names a protocol other than T=0
  bool tckPresent = false;
  bool tckCorrect = false;          // the XOR of T0 … TCK is 0
  std::vector<std::string> problems;  // malformed structure, wrong or missing TCK, …

  bool Valid() const { return problems.empty(); }
};

AtrDecoding DecodeAtr(std::span<const std::uint8_t> atr);

// The decoding as text lines ("TA1  13  Fi=372, Di=4 …"), problems last.
std::vector<std::string> AtrLines(const AtrDecoding& decoding);

// The decoding as members of a JSON object, without the braces:
// "valid":…,"fields":[{"label":…,"bytes":…,"meaning":…},…],"protocols":[…],"historical":…,
// "problems":[…],"cards":[…] (`cards`: what LookUpAtr found).
std::string AtrJsonMembers(const AtrDecoding& decoding, const std::vector<std::string>& cards);

// The system's list of known ATRs (installed with the PC/SC tools), read at run time.
inline constexpr const char* kKnownAtrList = "/usr/share/pcsc/smartcard_list.txt";

// The descriptions the list gives for `atr` (its patterns may hold '.' and '[…]' for any
// hex digit or a choice of them); none when the list is missing or does not know the ATR.
std::vector<std::string> LookUpAtr(std::span<const std::uint8_t> atr,
                                   const std::string& listFile = kKnownAtrList);

}  // namespace readerlink
