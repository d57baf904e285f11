#pragma once
// The emulated card: answers command APDUs from the rules of a rule file first, and from a
// built-in default card for every command no rule matches.
//
// Built-in card (answers are data followed by SW1 SW2):
//   00 B0 P1 P2 Le      READ BINARY: Le bytes counting up from the offset P1 P2 (byte i is
//                       (offset + i) mod 256; Le 00 means 256), then 90 00
//   00 19 00 00 Le,     identification: the reader's identity text, then 90 00; an Le other
//   80 19 00 00 Le      than 00 or the text's length answers 6C with that length
//   00 CA P1 P2 Le      announces Le counting bytes (from 00; Le 00 means 256): answers 61 Le
//   00 C0 00 00 Le      GET RESPONSE: delivers the announced bytes and 90 00; a wrong Le answers
//                       6C with the announced length (the bytes stay); nothing announced: 69 85
//   the empty command   67 00
//   anything else       90 00
// Any command but GET RESPONSE drops bytes announced and not fetched.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/reader_emulator/bytes.h"
#include "tools/reader_emulator/faults.h"

namespace emu {

// What the two identification commands answer.
inline constexpr std::string_view kPlainIdentity = "EMULATED READER";
inline constexpr std::string_view kRazorIdentity = "RAZOR EVI-R";

// One line of a rule file:
//
//   PREFIX -> ANSWER [| ANSWER ...] [; OPTION ...]     # comment
//
// PREFIX is the beginning of the commands the rule answers, in hex, or * for every command.
// The answers (data and status word, in hex; may be empty) are given to successive matching
// commands; the last one repeats. Options: `more` (the answer's data are announced with
// 61 xx and fetched with GET RESPONSE, as the built-in 00 CA does; the answer needs its two
// status bytes and at most 256 data bytes), and `fault=SPEC` (repeatable; see faults.h,
// @N counts this rule's matches). Blank lines and text from # on are ignored. The first rule
// in file order whose prefix matches answers.
struct Rule {
  Bytes prefix;
  std::vector<Bytes> answers;
  bool more = false;
  std::vector<Fault> faults;
  int line = 0;
  std::size_t seen = 0;      // commands this rule has matched (counts fault=...@N)
  std::size_t answered = 0;  // answers given so far (the place in the sequence)
};

// One rule in the file's spelling, as a recorder writes it: "00 B0 -> 01 90 00 | 6A 82",
// then " ; more" and " fault=..." when set. ParseRules reads it back to the same rule.
std::string RuleLine(const Rule& rule);

// Parses a whole rule file. False with "line N: reason" in *error.
bool ParseRules(std::string_view text, std::vector<Rule>* out, std::string* error);
bool LoadRules(const std::string& path, std::vector<Rule>* out, std::string* error);

class Card {
 public:
  // A strict card answers only from its rules: a command no rule matches gets 6D 00
  // (instruction not supported) instead of the built-in card's answer, so that a replay of a
  // recording never invents an answer the recorded card did not give. GET RESPONSE still
  // fetches what a `more` rule announced.
  explicit Card(std::string identity = std::string(kPlainIdentity), std::vector<Rule> rules = {},
                bool strict = false);

  // The rule that will answer `command`, or nullptr when the built-in card does.
  Rule* Match(const Bytes& command);

  // Answers one command (data and status word) and advances the rule's sequence.
  Bytes Respond(const Bytes& command, Rule* rule);
  Bytes Respond(const Bytes& command) { return Respond(command, Match(command)); }

  // Power-off or reset: announced bytes are dropped. Rule sequences keep their place.
  void Reset() { pending_.clear(); }

  const std::string& Identity() const { return identity_; }

 private:
  Bytes Announce(Bytes dataAndStatus);
  Bytes BuiltIn(const Bytes& command);

  std::string identity_;
  std::vector<Rule> rules_;
  bool strict_ = false;
  Bytes pending_;  // announced data and status word, delivered by GET RESPONSE
};

}  // namespace emu
