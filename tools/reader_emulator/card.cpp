/*
 * Parses the emulator's rule text into rules and answers reader commands from them, falling back
 * to built-in behaviour. ParseRules hands each line to ParseRuleLine, LoadRules wraps it for a
 * file, and RuleLine prints a rule back. A Card counts, per rule, how often it answered, and holds
 * one announced answer that Announce stores and a later GET RESPONSE fetches. Callers find a rule
 * with Match and pass the result, possibly null, to Respond.
 */
#include "tools/reader_emulator/card.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace emu {
namespace {

constexpr std::uint8_t kInsReadBinary = 0xB0;
constexpr std::uint8_t kInsIdentify = 0x19;
constexpr std::uint8_t kInsAnnounce = 0xCA;
constexpr std::uint8_t kInsGetResponse = 0xC0;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Always yields at least one part: an input without the separator, even an empty one, comes back
// trimmed as the single part.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = s.find(sep);
    parts.push_back(Trim(s.substr(0, at)));
    if (at == std::string_view::npos) return parts;
    s = s.substr(at + 1);
  }
}

// Le of a five-byte command; 00 stands for 256.
std::size_t ExpectedLength(const Bytes& command) { return command[4] == 0 ? 256 : command[4]; }

Bytes Status(std::uint8_t sw1, std::uint8_t sw2) { return {sw1, sw2}; }

bool ParseRuleLine(std::string_view line, Rule* rule, std::string* error) {
  const std::size_t arrow = line.find("->");
  if (arrow == std::string_view::npos) {
    *error = "expected 'PREFIX -> ANSWER'";
    return false;
  }
  const std::string_view prefix = Trim(line.substr(0, arrow));
  if (prefix.empty()) {
    *error = "the command prefix is missing (write * for every command)";
    return false;
  }
  // A "*" prefix leaves rule->prefix empty, which Match treats as matching every command.
  if (prefix != "*" && !ParseHex(prefix, &rule->prefix, error)) return false;

  std::vector<std::string_view> sections = Split(line.substr(arrow + 2), ';');
  // Split guarantees at least one answer, possibly empty ("00 B0 ->" answers with no bytes), which
  // Respond relies on.
  for (std::string_view answer : Split(sections[0], '|')) {
    Bytes bytes;
    if (!ParseHex(answer, &bytes, error)) return false;
    rule->answers.push_back(std::move(bytes));
  }
  for (std::size_t i = 1; i < sections.size(); ++i) {
    for (std::string_view option : Split(sections[i], ' ')) {
      if (option.empty()) continue;
      if (option == "more") {
        rule->more = true;
      } else if (option.substr(0, 6) == "fault=") {
        Fault fault;
        if (!ParseFault(option.substr(6), &fault, error)) return false;
        rule->faults.push_back(fault);
      } else {
        *error = "unknown option '" + std::string(option) + "' (more, fault=SPEC)";
        return false;
      }
    }
  }
  // Checked after all options are read, since "more" can appear in any section; 258 is 256 data
  // bytes plus the two status bytes Announce splits off.
  if (rule->more) {
    for (const Bytes& answer : rule->answers) {
      if (answer.size() < 2 || answer.size() > 258) {
        *error = "an answer announced with 'more' needs a status word and at most 256 data bytes";
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool ParseRules(std::string_view text, std::vector<Rule>* out, std::string* error) {
  std::vector<Rule> rules;
  int number = 0;
  for (std::string_view line : Split(text, '\n')) {
    ++number;
    // A '#' starts a comment anywhere on a line; blank and comment lines still count, so an error
    // names the file's own line.
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    Rule rule;
    rule.line = number;
    std::string reason;
    if (!ParseRuleLine(line, &rule, &reason)) {
      *error = "line " + std::to_string(number) + ": " + reason;
      return false;
    }
    rules.push_back(std::move(rule));
  }
  *out = std::move(rules);
  return true;
}

// Spells a rule in rule-file syntax, e.g. "00 B0 -> 90 00 ; more"; an empty prefix prints as "*".
std::string RuleLine(const Rule& rule) {
  std::string line = rule.prefix.empty() ? "*" : ToHex(rule.prefix);
  line += " ->";
  for (std::size_t i = 0; i < rule.answers.size(); ++i) {
    line += i == 0 ? " " : " | ";
    line += ToHex(rule.answers[i]);
  }
  if (rule.more || !rule.faults.empty()) line += " ;";
  if (rule.more) line += " more";
  for (const Fault& fault : rule.faults) line += " fault=" + FaultText(fault);
  return line;
}

bool LoadRules(const std::string& path, std::vector<Rule>* out, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (!ParseRules(text.str(), out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

Card::Card(std::string identity, std::vector<Rule> rules, bool strict)
    : identity_(std::move(identity)), rules_(std::move(rules)), strict_(strict) {}

// The first rule in file order whose prefix starts the command wins, so an earlier, shorter prefix
// shadows later ones.
Rule* Card::Match(const Bytes& command) {
  for (Rule& rule : rules_) {
    if (command.size() >= rule.prefix.size() &&
        std::equal(rule.prefix.begin(), rule.prefix.end(), command.begin())) {
      return &rule;
    }
  }
  return nullptr;
}

Bytes Card::Respond(const Bytes& command, Rule* rule) {
  if (rule == nullptr) {
    // In strict mode only a GET RESPONSE for a stored announcement still reaches BuiltIn; any
    // other unmatched command gets 6D 00 and drops the announcement.
    const bool fetchesAnnounced = !pending_.empty() && command.size() == 5 && command[0] == 0x00 &&
                                  command[1] == kInsGetResponse && command[2] == 0 && command[3] == 0;
    if (strict_ && !fetchesAnnounced) {
      pending_.clear();
      return Status(0x6D, 0x00);
    }
    return BuiltIn(command);
  }
  pending_.clear();
  // Answers are given in order and the last repeats: with "6A 82 | 90 00" the first match gets 6A
  // 82 and every later one 90 00.
  const std::size_t index = std::min(rule->answered, rule->answers.size() - 1);
  ++rule->answered;
  Bytes answer = rule->answers[index];
  return rule->more ? Announce(std::move(answer)) : answer;
}

Bytes Card::Announce(Bytes dataAndStatus) {
  // Needs at least the two status bytes; 256 data bytes announce as 61 00, since only the low byte
  // fits.
  const std::size_t data = dataAndStatus.size() - 2;
  if (data == 0) return dataAndStatus;
  pending_ = std::move(dataAndStatus);
  return Status(0x61, static_cast<std::uint8_t>(data & 0xFF));
}

Bytes Card::BuiltIn(const Bytes& command) {
  if (command.empty()) return Status(0x67, 0x00);
  const bool fiveBytes = command.size() == 5;
  const std::uint8_t cla = command[0];
  const std::uint8_t ins = command.size() > 1 ? command[1] : 0;

  if (fiveBytes && ins == kInsGetResponse && cla == 0x00 && command[2] == 0 && command[3] == 0) {
    if (pending_.empty()) return Status(0x69, 0x85);
    const std::size_t data = pending_.size() - 2;
    // A wrong Le keeps the pending answer and reports the right length as 6C xx, so a retry with
    // that Le still gets it.
    if (ExpectedLength(command) != data) {
      return Status(0x6C, static_cast<std::uint8_t>(data & 0xFF));
    }
    Bytes answer = std::move(pending_);
    // A moved-from vector is in an unspecified state; clearing it makes the fetch one-shot.
    pending_.clear();
    return answer;
  }
  pending_.clear();
  if (!fiveBytes) return Status(0x90, 0x00);

  if (cla == 0x00 && ins == kInsReadBinary) {
    // Each data byte is the low byte of its offset: 00 B0 00 10 02 gives 10 11 90 00.
    const std::size_t offset = static_cast<std::size_t>(command[2]) << 8 | command[3];
    Bytes answer;
    for (std::size_t i = 0; i < ExpectedLength(command); ++i) {
      answer.push_back(static_cast<std::uint8_t>((offset + i) & 0xFF));
    }
    answer.insert(answer.end(), {0x90, 0x00});
    return answer;
  }
  if ((cla == 0x00 || cla == 0x80) && ins == kInsIdentify && command[2] == 0 && command[3] == 0) {
    // Le 00 or the identity's exact length returns the identity; any other Le gets 6C with that
    // length.
    if (command[4] != 0 && command[4] != identity_.size()) {
      return Status(0x6C, static_cast<std::uint8_t>(identity_.size() & 0xFF));
    }
    Bytes answer(identity_.begin(), identity_.end());
    answer.insert(answer.end(), {0x90, 0x00});
    return answer;
  }
  if (cla == 0x00 && ins == kInsAnnounce) {
    Bytes answer;
    for (std::size_t i = 0; i < ExpectedLength(command); ++i) {
      answer.push_back(static_cast<std::uint8_t>(i & 0xFF));
    }
    answer.insert(answer.end(), {0x90, 0x00});
    return Announce(std::move(answer));
  }
  return Status(0x90, 0x00);
}

}  // namespace emu
