/*
 * Reads and writes the fault spelling and decides on which exchange a fault is active. ParseFault
 * splits off @N, splits the rest at colons, looks the name up in kKinds, then overwrites the
 * kind's defaults with the arguments; FaultText writes the same form back. Delivery::Add folds
 * each active fault into the framing settings, and a later fault of the same kind replaces an
 * earlier one's values.
 */
#include "tools/reader_emulator/faults.h"

#include <charconv>
#include <utility>

namespace emu {
namespace {

struct KindName {
  FaultKind kind;
  std::string_view name;
  // How many colon arguments the spelling accepts; only split takes two (count, then pause).
  int maxArgs;
};

constexpr KindName kKinds[] = {
    {FaultKind::kSilence, "silence", 0},   {FaultKind::kBadCheck, "badcheck", 0},
    {FaultKind::kResend, "resend", 0},     {FaultKind::kBusy, "busy", 1},
    {FaultKind::kSplit, "split", 2},       {FaultKind::kShort, "short", 1},
    {FaultKind::kOverlong, "overlong", 1}, {FaultKind::kClose, "close", 0},
    {FaultKind::kSlow, "slow", 1},         {FaultKind::kRepeat, "repeat", 1},
};

// Accepts only text that is entirely a decimal number from min to 1000000. A leading plus, spaces
// or trailing characters fail, and *out is left untouched on failure.
bool ParseCount(std::string_view text, int min, int* out) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > 1000000) {
    return false;
  }
  *out = value;
  return true;
}

// The values a fault gets when its arguments are left out; short's -1 means half the frame.
Fault Defaults(FaultKind kind) {
  Fault f;
  f.kind = kind;
  switch (kind) {
    case FaultKind::kBusy:
      f.count = 1;
      break;
    case FaultKind::kSplit:
      f.count = 2;
      f.millis = 20;
      break;
    case FaultKind::kShort:
      f.count = -1;
      break;
    case FaultKind::kOverlong:
      f.count = 10;
      break;
    case FaultKind::kSlow:
      f.millis = 1000;
      break;
    case FaultKind::kRepeat:
      f.millis = 50;
      break;
    default:
      break;
  }
  return f;
}

}  // namespace

bool ParseFault(std::string_view text, Fault* out, std::string* error) {
  const std::string whole(text);
  int only = 0;
  // Only the first @ splits. "busy@0" fails because N counts from 1.
  if (const std::size_t at = text.find('@'); at != std::string_view::npos) {
    if (!ParseCount(text.substr(at + 1), 1, &only)) {
      *error = "fault '" + whole + "': @ must be followed by an exchange number from 1";
      return false;
    }
    text = text.substr(0, at);
  }
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t colon = text.find(':');
    // Splitting always yields at least one part, so parts[0] exists even for empty text, which
    // then fails as an unknown name.
    parts.push_back(text.substr(0, colon));
    if (colon == std::string_view::npos) break;
    text = text.substr(colon + 1);
  }
  const KindName* kind = nullptr;
  for (const KindName& k : kKinds) {
    if (k.name == parts[0]) kind = &k;
  }
  if (kind == nullptr) {
    *error = "unknown fault '" + std::string(parts[0]) +
             "' (silence, badcheck, resend, busy, split, short, overlong, close, slow, repeat)";
    return false;
  }
  // parts.size() - 1 is the argument count: "split:3:50" gives 2 and is allowed, while "slow:5:5"
  // gives 2 against a maximum of 1.
  if (static_cast<int>(parts.size()) - 1 > kind->maxArgs) {
    *error = "fault '" + whole + "': too many arguments";
    return false;
  }
  Fault f = Defaults(kind->kind);
  f.only = only;
  bool ok = true;
  if (parts.size() > 1) {
    switch (f.kind) {
      case FaultKind::kSlow:
      case FaultKind::kRepeat:
        ok = ParseCount(parts[1], 0, &f.millis);
        break;
      case FaultKind::kShort:
        // short accepts 0 (nothing of the frame written); overlong, busy and split need at least
        // 1.
        ok = ParseCount(parts[1], 0, &f.count);
        break;
      case FaultKind::kOverlong:
        ok = ParseCount(parts[1], 1, &f.count);
        break;
      default:
        ok = ParseCount(parts[1], 1, &f.count);
        break;
    }
  }
  if (ok && parts.size() > 2) ok = ParseCount(parts[2], 0, &f.millis);
  if (!ok) {
    *error = "fault '" + whole + "': arguments must be whole numbers in range";
    return false;
  }
  *out = f;
  return true;
}

std::string FaultText(const Fault& fault) {
  std::string text;
  for (const KindName& k : kKinds) {
    if (k.kind == fault.kind) text = std::string(k.name);
  }
  switch (fault.kind) {
    case FaultKind::kBusy:
    case FaultKind::kOverlong:
      text += ":" + std::to_string(fault.count);
      break;
    case FaultKind::kShort:
      // A half-frame short (-1) is written without an argument, which ParseFault reads back as the
      // same default.
      if (fault.count >= 0) text += ":" + std::to_string(fault.count);
      break;
    case FaultKind::kSplit:
      text += ":" + std::to_string(fault.count) + ":" + std::to_string(fault.millis);
      break;
    case FaultKind::kSlow:
    case FaultKind::kRepeat:
      text += ":" + std::to_string(fault.millis);
      break;
    default:
      break;
  }
  if (fault.only > 0) text += "@" + std::to_string(fault.only);
  return text;
}

bool FaultApplies(const Fault& fault, std::uint64_t exchange) {
  if (fault.kind == FaultKind::kBusy) {
    const auto run = static_cast<std::uint64_t>(fault.count);
    // Without @N the exchanges cycle in groups of n+1, the first n of each busy. For n = 2,
    // exchanges 1 and 2 are busy, 3 is answered, and 4 and 5 are busy again.
    if (fault.only == 0) return (exchange - 1) % (run + 1) < run;
    const auto first = static_cast<std::uint64_t>(fault.only);
    // With @N the run covers exchanges N to N+n-1, so busy:3@2 makes 2, 3 and 4 busy.
    return exchange >= first && exchange < first + run;
  }
  return fault.only == 0 || exchange == static_cast<std::uint64_t>(fault.only);
}

void Delivery::Add(const Fault& fault) {
  switch (fault.kind) {
    case FaultKind::kBadCheck:
      badCheck = true;
      break;
    case FaultKind::kSplit:
      pieces = fault.count;
      pauseMillis = fault.millis;
      break;
    case FaultKind::kShort:
      shortBytes = fault.count;
      break;
    case FaultKind::kOverlong:
      extraLength = fault.count;
      break;
    case FaultKind::kClose:
      closeAfter = true;
      break;
    case FaultKind::kSlow:
      delayMillis = fault.millis;
      break;
    case FaultKind::kRepeat:
      repeatAfterMillis = fault.millis;
      break;
    default:
      break;
  }
}

}  // namespace emu
