/*
 * Decodes an answer to reset byte by byte into labelled fields and a list of problems, then
 * formats the result as text lines or as JSON members. DecodeAtr walks TS, T0, the chain of
 * interface-byte groups announced by each TDi's high nibble, the historical bytes, and TCK. It
 * picks a Describe helper for each byte by group number and by the protocol the previous TD named,
 * and hands the historical bytes to DecodeHistorical and DecodeCompactTlv. A problem is recorded
 * without stopping the walk; only running out of bytes ends it early. LookUpAtr matches the ATR's
 * spaced hex against the patterns of a list file through PatternMatches.
 */
#include "tools/readerlink/atr.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>

#include "tools/readerlink/json.h"

namespace readerlink {
namespace {

// Exceeding this only adds a problem; DecodeAtr still decodes every byte it is given.
constexpr std::size_t kMaxAtrLength = 33;  // TS, T0, at most 15 historical bytes, TCK …

// Results longer than 159 characters are cut off by snprintf.
std::string Format(const char* format, auto... args) {
  char text[160];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

std::string Hex(std::uint8_t byte) { return Format("%02X", byte); }

// Printable ASCII of `bytes` in quotes, or "" when a byte is not printable.
std::string Printable(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return "";
  // The leading space lets callers append the result straight after a meaning.
  std::string text = " \"";
  for (const std::uint8_t b : bytes) {
    // A single unprintable byte discards the whole quoted text, not just that byte.
    if (b < 0x20 || b > 0x7E) return "";
    text += static_cast<char>(b);
  }
  return text + "\"";
}

// A byte of the inverse convention as a direct-convention receiver reads it: levels inverted
// and the bits in the opposite order.
std::uint8_t FromInverseLine(std::uint8_t b) {
  // Mirrors the bit order and then inverts the levels: 0x03 reverses to 0xC0 and inverts to 0x3F,
  // which is how TS 03 becomes 3F.
  std::uint8_t reversed = 0;
  for (int i = 0; i < 8; ++i) reversed = static_cast<std::uint8_t>(reversed | ((b >> i) & 1) << (7 - i));
  return static_cast<std::uint8_t>(~reversed);
}

// Clock rate conversion integer Fi and the greatest clock frequency, by TA1's high nibble;
// bit rate adjustment integer Di by its low nibble. 0: reserved.
constexpr int kFi[16] = {372, 372, 558, 744, 1116, 1488, 1860, 0, 0, 512, 768, 1024, 1536, 2048, 0, 0};
// Indexed by the same nibble as kFi; the empty strings sit exactly where Fi is reserved.
constexpr const char* kFmax[16] = {"4", "5", "6", "8", "12", "16", "20", "", "",
                                   "5", "7.5", "10", "15", "20", "", ""};
constexpr int kDi[16] = {0, 1, 2, 4, 8, 16, 32, 64, 12, 20, 0, 0, 0, 0, 0, 0};

std::string DescribeTa1(std::uint8_t b) {
  // TA1 0x13 gives Fi 372 and Di 4, so "93 clock cycles per etu".
  const int fi = kFi[b >> 4], di = kDi[b & 0x0F];
  std::string text = fi == 0 ? Format("Fi reserved (%X)", b >> 4)
                             : Format("Fi=%d, fmax=%s MHz", fi, kFmax[b >> 4]);
  text += di == 0 ? Format(", Di reserved (%X)", b & 0x0F) : Format(", Di=%d", di);
  if (fi != 0 && di != 0) {
    text += Format(" (%d clock cycles per etu", fi / di);
    // Two decimals are computed in integers: TA1 0x19 gives 372/20 = 18, and (37200/20) % 100 =
    // 60, so "18.60".
    if (fi % di != 0) text += Format(".%02d", (fi * 100 / di) % 100);
    text += ")";
  }
  return text;
}

std::string DescribeTc1(std::uint8_t b) {
  // N = 255 is a special value rather than 255 etu of extra guard time, so it is handled before
  // the general case.
  if (b == 0xFF) return "N=255: minimum guard time (12 etu between characters for T=0, 11 etu for T=1)";
  if (b == 0) return "N=0: no extra guard time";
  return Format("N=%u: extra guard time of %u etu", b, b);
}

// Which interface bytes of group `next` the high nibble of T0 or TDi announces.
std::string Following(std::uint8_t b, int next) {
  static constexpr const char* kNames[] = {"TA", "TB", "TC", "TD"};
  std::string follow;
  for (int bit = 0; bit < 4; ++bit) {
    // Bits 5 to 8 of the byte announce TA, TB, TC and TD in that order: T0 0x78 has high nibble 7,
    // which gives "TA1 TB1 TC1 follow".
    if ((b >> (4 + bit)) & 1) follow += Format("%s%s%d", follow.empty() ? "" : " ", kNames[bit], next);
  }
  return follow.empty() ? "no more interface bytes" : follow + " follow";
}

std::string DescribeTd(std::uint8_t b, int next) {
  const int t = b & 0x0F;
  // T=15 is not a transmission protocol; it only marks that global interface bytes follow.
  return (t == 15 ? std::string("T=15: global interface bytes follow") : Format("protocol T=%d", t)) +
         "; " + Following(b, next);
}

std::string DescribeTa2(std::uint8_t b) {
  return Format("specific mode T=%d; %s; %s", b & 0x0F,
                (b & 0x80) != 0 ? "unable to change to the negotiable mode"
                                : "able to change to the negotiable mode",
                (b & 0x10) != 0 ? "Fi/Di implicitly known, not those of TA1"
                                : "Fi/Di as TA1 gives them");
}

std::string DescribeTc2(std::uint8_t b) {
  if (b == 0) return "T=0 waiting integer WI=0 (reserved)";
  return Format("T=0 waiting integer WI=%u (waiting time %u x 960 x Fi/f)", b, b);
}

std::string DescribeIfsc(std::uint8_t b) {
  if (b == 0 || b == 0xFF) return Format("T=1 IFSC %u (reserved)", b);
  return Format("T=1 IFSC=%u: the card receives information fields of up to %u bytes", b, b);
}

std::string DescribeBwiCwi(std::uint8_t b) {
  // TC 0x45 gives BWI 4, a factor of 1 << 4 = 16, and CWI 5, which gives 11 + 32 = 43 etu. BWI
  // above 9 is reported as reserved.
  const unsigned bwi = b >> 4, cwi = b & 0x0F;
  std::string text = bwi > 9 ? Format("T=1 BWI=%u (reserved)", bwi)
                             : Format("T=1 BWI=%u (block waiting time 11 etu + %u x 960 x 372/f)",
                                      bwi, 1u << bwi);
  return text + Format(", CWI=%u (character waiting time %u etu)", cwi, 11u + (1u << cwi));
}

std::string DescribeEdc(std::uint8_t b) {
  std::string text = (b & 1) != 0 ? "T=1 error detection code: CRC" : "T=1 error detection code: LRC";
  // Only bit 1 selects the code; any other bit set is flagged, but the LRC/CRC reading still
  // stands.
  if ((b & 0xFE) != 0) text += " (bits 8 to 2 are reserved and should be 0)";
  return text;
}

std::string DescribeClockAndClass(std::uint8_t b) {
  static constexpr const char* kClock[] = {"clock stop not supported", "clock stop in state L",
                                           "clock stop in state H",
                                           "clock stop with no preference of state"};
  std::string classes;
  static constexpr const char* kClasses[] = {"A (5 V)", "B (3 V)", "C (1.8 V)"};
  for (int bit = 0; bit < 3; ++bit) {
    if ((b >> bit) & 1) classes += (classes.empty() ? "" : ", ") + std::string(kClasses[bit]);
  }
  // b >> 6 is always 0 to 3, so the index stays within kClock.
  std::string text = std::string(kClock[b >> 6]) + "; classes " +
                     (classes.empty() ? std::string("none indicated") : classes);
  if ((b & 0x38) != 0) text += " (reserved class bits set)";
  return text;
}

std::string DescribeSpu(std::uint8_t b) {
  if (b == 0) return "SPU not used";
  return (b & 0x80) != 0 ? Format("SPU proprietary use (%02X)", b)
                         : Format("SPU standard use (%02X)", b);
}

std::string DescribeLifeCycle(std::uint8_t lcs) {
  if (lcs == 0x00) return "no life cycle information";
  if (lcs == 0x01) return "life cycle: creation";
  if (lcs == 0x03) return "life cycle: initialisation";
  if (lcs == 0x05 || lcs == 0x07) return "life cycle: operational (activated)";
  if (lcs == 0x04 || lcs == 0x06) return "life cycle: operational (deactivated)";
  if (lcs >= 0x0C && lcs <= 0x0F) return "life cycle: termination";
  return Format("life cycle %02X (proprietary)", lcs);
}

// The status indicator: life cycle status and/or the status word, by its length.
std::string DescribeStatusIndicator(std::span<const std::uint8_t> value) {
  // The length alone decides the layout: 1 byte is a life cycle status, 2 bytes a status word, 3
  // bytes both.
  if (value.size() == 1) return DescribeLifeCycle(value[0]);
  if (value.size() == 2) return Format("status word %02X %02X", value[0], value[1]);
  if (value.size() == 3) {
    return DescribeLifeCycle(value[0]) + Format(", status word %02X %02X", value[1], value[2]);
  }
  return "status indicator of a length other than 1 to 3";
}

const char* CompactTlvName(int tag) {
  switch (tag) {
    case 0x1: return "country code";
    case 0x2: return "issuer identification number";
    case 0x3: return "card service data";
    case 0x4: return "initial access data";
    case 0x5: return "card issuer's data";
    case 0x6: return "pre-issuing data";
    case 0x7: return "card capabilities";
    case 0x8: return "status indicator";
    case 0xF: return "application identifier";
    default: return nullptr;
  }
}

// COMPACT-TLV objects: one byte of tag (high nibble) and length (low nibble), then the value.
void DecodeCompactTlv(std::span<const std::uint8_t> bytes, AtrDecoding& out) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // A header byte 0x31 gives tag 3 and a value length of 1.
    const int tag = bytes[at] >> 4;
    const std::size_t length = bytes[at] & 0x0F;
    // On an overrun, the rest of the bytes are shown as one object and decoding of the historical
    // bytes stops.
    if (at + 1 + length > bytes.size()) {
      out.fields.push_back({"  object", SpacedHex(bytes.subspan(at)),
                            Format("tag %X announces %zu bytes, %zu remain", tag, length,
                                   bytes.size() - at - 1)});
      out.problems.push_back(Format("historical bytes: COMPACT-TLV object %02X runs past their end",
                                    bytes[at]));
      return;
    }
    const auto value = bytes.subspan(at + 1, length);
    const char* name = CompactTlvName(tag);
    std::string meaning = name != nullptr ? name : Format("tag %X (reserved)", tag);
    // Only the status indicator is decoded further; other values get just their printable text, if
    // any.
    if (tag == 0x8) {
      meaning += ": " + DescribeStatusIndicator(value);
    } else {
      meaning += Printable(value);
    }
    out.fields.push_back({"  object", SpacedHex(bytes.subspan(at, 1 + length)), meaning});
    at += 1 + length;
  }
}

void DecodeHistorical(std::span<const std::uint8_t> bytes, AtrDecoding& out) {
  if (bytes.empty()) return;
  const std::uint8_t category = bytes[0];
  std::string meaning;
  if (category == 0x00) {
    meaning = "category 00: COMPACT-TLV objects, then a status indicator in the last 3 bytes";
  } else if (category == 0x80) {
    meaning = "category 80: COMPACT-TLV objects (a status indicator among them)";
  } else if (category == 0x10) {
    meaning = "category 10: a DIR data reference follows";
  } else if (category >= 0x81 && category <= 0x8F) {
    meaning = Format("category %02X (reserved)", category);
  } else {
    meaning = Format("category %02X: proprietary format", category);
  }
  // The category field is pushed before the objects, so the output keeps the order of the bytes.
  out.fields.push_back({"historical", SpacedHex(bytes), meaning + Printable(bytes)});

  const auto rest = bytes.subspan(1);
  if (category == 0x00) {
    if (rest.size() < 3) {
      out.problems.push_back("historical bytes: category 00 without the 3-byte status indicator");
      return;
    }
    // The last three bytes are set aside before TLV decoding. For rest 31 C0 00 90 00, the TLV
    // part is 31 C0, and the status 00 90 00 reads as "no life cycle information, status word 90
    // 00".
    DecodeCompactTlv(rest.first(rest.size() - 3), out);
    out.fields.push_back({"  status", SpacedHex(rest.last(3)), DescribeStatusIndicator(rest.last(3))});
  } else if (category == 0x80) {
    // Contactless storage cards seen through PC/SC readers give a BER-TLV application
    // identifier (4F, its length, then RID, standard and card name) after the category.
    if (rest.size() >= 2 && rest[0] == 0x4F && 2u + rest[1] <= rest.size()) {
      // Standard and card name are shown only when the value holds at least the 5 RID bytes plus 3
      // more; bytes after this object are not decoded.
      const auto value = rest.subspan(2, rest[1]);
      out.fields.push_back({"  object", SpacedHex(rest.first(2u + rest[1])),
                            "application identifier (BER-TLV 4F, as contactless readers give it)"});
      if (value.size() >= 8) {
        out.fields.push_back({"  RID", SpacedHex(value.first(5)),
                              Format("registered application provider; standard %02X, card %02X %02X",
                                     value[5], value[6], value[7])});
      }
      return;
    }
    DecodeCompactTlv(rest, out);
  } else if (category == 0x10 && !rest.empty()) {
    out.fields.push_back({"  DIR", SpacedHex(rest), Format("DIR data reference %02X", rest[0])});
  }
}

// One pattern of the known-ATR list against an ATR in its spelling ("3B 02 14 50"): '.' is
// any character, "[…]" one of a set (ranges a-b allowed), '*' repeats the item before it.
bool PatternMatches(const std::string& pattern, std::size_t p, const std::string& text, std::size_t t) {
  // Matches recursively from pattern position p and text position t, backtracking only on '*'
  // items.
  while (p < pattern.size()) {
    // One item: a character, '.', or a set.
    std::size_t itemEnd = p + 1;
    if (pattern[p] == '[') {
      // A '[' without a closing ']' makes the pattern match nothing at all.
      itemEnd = pattern.find(']', p);
      if (itemEnd == std::string::npos) return false;
      ++itemEnd;
    }
    const auto itemMatches = [&](char c) {
      if (pattern[p] == '.') return true;
      if (pattern[p] != '[') return pattern[p] == c;
      for (std::size_t i = p + 1; i + 1 < itemEnd; ++i) {
        // A range is read only when '-' has a character on both sides inside the brackets: in
        // "[0-3]" the '3' sits before ']', so the range applies.
        if (i + 2 < itemEnd - 1 && pattern[i + 1] == '-') {
          if (c >= pattern[i] && c <= pattern[i + 2]) return true;
          i += 2;
        } else if (pattern[i] == c) {
          return true;
        }
      }
      return false;
    };
    if (itemEnd < pattern.size() && pattern[itemEnd] == '*') {
      // Tries zero repetitions first, then one more for each text character the item matches, so
      // the shortest way out wins.
      for (std::size_t k = t;; ++k) {
        if (PatternMatches(pattern, itemEnd + 1, text, k)) return true;
        if (k >= text.size() || !itemMatches(text[k])) return false;
      }
    }
    if (t >= text.size() || !itemMatches(text[t])) return false;
    p = itemEnd;
    ++t;
  }
  // The whole text must be consumed; a pattern covering only a prefix of the ATR does not match.
  return t == text.size();
}

}  // namespace

AtrDecoding DecodeAtr(std::span<const std::uint8_t> given) {
  AtrDecoding out;
  out.atr.assign(given.begin(), given.end());
  if (out.atr.empty()) {
    out.problems.push_back("empty ATR");
    return out;
  }
  Bytes& atr = out.atr;
  const std::uint8_t ts = atr[0];
  // TS 03 converts every byte, TS included, so the stored ATR starts with 3F from here on.
  if (ts == 0x03) {
    for (std::uint8_t& b : atr) b = FromInverseLine(b);
    out.inverse = true;
    out.fields.push_back({"TS", "03", "inverse convention as read off the line in direct mode; "
                                      "decoded from the converted bytes " + SpacedHex(atr)});
  } else if (ts == 0x3B) {
    out.fields.push_back({"TS", "3B", "direct convention"});
  } else if (ts == 0x3F) {
    out.inverse = true;
    out.fields.push_back({"TS", "3F", "inverse convention (the bytes are already in direct form)"});
  } else {
    out.fields.push_back({"TS", Hex(ts), "neither convention"});
    out.problems.push_back(Format("TS %02X is neither 3B (direct) nor 3F (inverse convention)", ts));
  }
  // Without T0 there is no way to know which bytes follow, so decoding stops here.
  if (atr.size() < 2) {
    out.problems.push_back("the ATR ends before T0");
    return out;
  }
  if (atr.size() > kMaxAtrLength) {
    out.problems.push_back(Format("%zu bytes: an ATR has at most %zu", atr.size(), kMaxAtrLength));
  }

  const std::uint8_t t0 = atr[1];
  // The low nibble of T0 is the historical byte count; the high nibble is the TA1 to TD1 presence
  // mask.
  const std::size_t historicalCount = t0 & 0x0F;
  out.fields.push_back({"T0", Hex(t0), Following(t0, 1) + Format("; %zu historical bytes", historicalCount)});

  std::size_t at = 2;
  std::uint8_t presence = t0 >> 4;
  int group = 1;
  int groupProtocol = -1;  // the T of TD(i-1); -1 for the global bytes of group 1
  // These flags mark that the first group after a TD naming T=1, or T=15, at group 3 or later has
  // already been seen.
  bool firstT1Seen = false, firstT15Seen = false;
  bool truncated = false;
  while (!truncated) {
    // Which meaning the TAi, TBi, TCi of this group have.
    const bool t1Group = groupProtocol == 1 && group >= 3 && !firstT1Seen;
    const bool t15Group = groupProtocol == 15 && group >= 3 && !firstT15Seen;
    if (groupProtocol == 1 && group >= 3) firstT1Seen = true;
    if (groupProtocol == 15 && group >= 3) firstT15Seen = true;
    std::optional<std::uint8_t> td;
    // Bits 0 to 3 are tested in the order TA, TB, TC, TD, which is also the order the bytes appear
    // in the ATR.
    for (int bit = 0; bit < 4; ++bit) {
      if (((presence >> bit) & 1) == 0) continue;
      static constexpr const char* kNames[] = {"TA", "TB", "TC", "TD"};
      const std::string label = Format("%s%d", kNames[bit], group);
      // Running out of bytes ends both this loop and the group loop; the historical bytes and TCK
      // are then not examined.
      if (at >= atr.size()) {
        out.problems.push_back("the ATR ends before " + label);
        truncated = true;
        break;
      }
      const std::uint8_t b = atr[at++];
      std::string meaning;
      if (bit == 3) {
        td = b;
        // A TD's high nibble announces the next group, so its description names group + 1.
        meaning = DescribeTd(b, group + 1);
      } else if (group == 1) {
        meaning = bit == 0 ? DescribeTa1(b)
                  : bit == 1 ? (b == 0 ? std::string("no programming voltage (deprecated byte)")
                                       : Format("programming voltage PI1=%u, II=%u (deprecated byte)",
                                                b & 0x1F, (b >> 5) & 0x03))
                             : DescribeTc1(b);
      } else if (group == 2) {
        meaning = bit == 0 ? DescribeTa2(b)
                  : bit == 1 ? Format("programming voltage PI2=%u (deprecated byte)", b)
                             : DescribeTc2(b);
      } else if (t1Group) {
        meaning = bit == 0 ? DescribeIfsc(b) : bit == 1 ? DescribeBwiCwi(b) : DescribeEdc(b);
      } else if (t15Group) {
        meaning = bit == 0 ? DescribeClockAndClass(b)
                  : bit == 1 ? DescribeSpu(b)
                             : std::string("T=15 (reserved)");
      } else {
        meaning = Format("specific to T=%d", groupProtocol);
      }
      out.fields.push_back({label, Hex(b), meaning});
    }
    // A group without TD is the last one.
    if (truncated || !td) break;
    const int t = *td & 0x0F;
    // Any TD naming a T other than 0, T=15 included, makes TCK required.
    if (t != 0) out.tckExpected = true;
    // T=15 is left out of the protocols, and a protocol named by several TDs is listed once.
    if (t != 15 && std::find(out.protocols.begin(), out.protocols.end(), t) == out.protocols.end()) {
      out.protocols.push_back(t);
    }
    presence = *td >> 4;
    groupProtocol = t;
    ++group;
  }
  // T=0 is the default when no TD names a protocol, including when only T=15 appears or the ATR
  // ended before any TD.
  if (out.protocols.empty()) out.protocols.push_back(0);
  if (truncated) return out;

  // The historical bytes begin right after the last interface byte.
  const std::size_t historicalEnd = at + historicalCount;
  if (historicalEnd > atr.size()) {
    out.problems.push_back(Format("the ATR ends inside the historical bytes (%zu of %zu)",
                                  atr.size() - at, historicalCount));
    return out;
  }
  out.historical.assign(atr.begin() + static_cast<std::ptrdiff_t>(at),
                        atr.begin() + static_cast<std::ptrdiff_t>(historicalEnd));
  DecodeHistorical(out.historical, out);
  at = historicalEnd;

  if (out.tckExpected) {
    if (at >= atr.size()) {
      out.fields.push_back({"TCK", "", "missing"});
      out.problems.push_back("TCK missing: a protocol other than T=0 is indicated, so it is required");
    } else {
      out.tckPresent = true;
      std::uint8_t sum = 0;
      // XORs T0 through TCK inclusive (TS excluded). The expected value is that sum with TCK taken
      // back out, i.e. the XOR of T0 to the last historical byte: a sum of 05 with TCK 12 gives
      // 17.
      for (std::size_t i = 1; i <= at; ++i) sum ^= atr[i];
      out.tckCorrect = sum == 0;
      const std::uint8_t expected = static_cast<std::uint8_t>(sum ^ atr[at]);
      out.fields.push_back({"TCK", Hex(atr[at]),
                            out.tckCorrect ? std::string("correct (T0 to TCK XOR to 00)")
                                           : Format("wrong: should be %02X", expected)});
      if (!out.tckCorrect) {
        out.problems.push_back(Format("TCK %02X is wrong: T0 to TCK XOR to %02X, not 00 (TCK should be %02X)",
                                      atr[at], sum, expected));
      }
      ++at;
    }
  } else {
    out.fields.push_back({"TCK", "", "absent, as it should be: only T=0 is indicated"});
  }
  // Anything left after TCK, or after the historical bytes when no TCK is expected, is reported as
  // trailing bytes.
  if (at < atr.size()) {
    out.problems.push_back(Format("%zu byte(s) after the end of the ATR: %s", atr.size() - at,
                                  SpacedHex(std::span(atr).subspan(at)).c_str()));
  }
  return out;
}

std::vector<std::string> AtrLines(const AtrDecoding& decoding) {
  std::vector<std::string> lines;
  for (const AtrField& field : decoding.fields) {
    // Labels are padded to 10 columns and bytes to 11, so meanings line up; longer byte strings
    // just push their meaning to the right.
    lines.push_back(Format("%-10s ", field.label.c_str()) +
                    (field.bytes.size() <= 11 ? Format("%-11s ", field.bytes.c_str())
                                              : field.bytes + " ") +
                    field.meaning);
  }
  std::string protocols;
  for (const int t : decoding.protocols) protocols += Format("%sT=%d", protocols.empty() ? "" : ", ", t);
  lines.push_back("protocols  " + protocols);
  for (const std::string& problem : decoding.problems) lines.push_back("problem:   " + problem);
  return lines;
}

std::string AtrJsonMembers(const AtrDecoding& decoding, const std::vector<std::string>& cards) {
  std::string fields;
  for (const AtrField& field : decoding.fields) {
    fields += (fields.empty() ? "{" : ",{") + std::string("\"label\":") + JsonString(field.label) +
              ",\"bytes\":" + JsonString(field.bytes) + ",\"meaning\":" + JsonString(field.meaning) + "}";
  }
  std::string protocols;
  for (const int t : decoding.protocols) protocols += (protocols.empty() ? "" : ",") + std::to_string(t);
  // `valid` is true exactly when no problem was recorded.
  return std::string("\"valid\":") + (decoding.Valid() ? "true" : "false") + ",\"fields\":[" + fields +
         "],\"protocols\":[" + protocols + "],\"historical\":" + JsonString(PlainHex(decoding.historical)) +
         ",\"problems\":" + JsonArray(decoding.problems) + ",\"cards\":" + JsonArray(cards);
}

std::vector<std::string> LookUpAtr(std::span<const std::uint8_t> atr, const std::string& listFile) {
  std::vector<std::string> names;
  std::ifstream list(listFile);
  // A missing or unreadable list gives no names and no error.
  if (!list) return names;
  // The ATR is spelled in upper-case spaced hex, the same way the list writes its patterns.
  const std::string text = SpacedHex(atr);
  std::string line;
  bool matching = false;
  while (std::getline(list, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A blank or '#' line ends the current entry, so no descriptions are attributed to it after
    // that line.
    if (line.empty() || line[0] == '#') {
      matching = false;
    } else if (line[0] == '\t') {
      // Tab-indented lines describe the most recent pattern line and are kept only if that pattern
      // matched.
      if (matching) names.push_back(line.substr(line.find_first_not_of('\t')));
    } else {
      std::string pattern = line;
      while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
      // Only a to f are upper-cased, to match the upper-case hex of the ATR text; other characters
      // stay as written.
      for (char& c : pattern) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
      // Each pattern line replaces the previous result, so among consecutive pattern lines only
      // the last decides which descriptions are kept.
      matching = PatternMatches(pattern, 0, text, 0);
    }
  }
  return names;
}

}  // namespace readerlink
