// The card model: the built-in card, rule files, and the GET RESPONSE dialogue.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/reader_emulator/card.h"
#include "wire.h"

namespace {

using emu::Bytes;
using emutest::Hex;

// Writes the text's bytes as hex, so an expected identity answer can be spelled as readable text
// followed by the status word; "EMULATED READER" becomes fifteen byte pairs.
std::string Identity(std::string_view text) { return emu::ToHex(Bytes(text.begin(), text.end())); }

// command is the hex of the bytes sent and answer is the exact ToHex form of the whole reply,
// status word included.
struct Case {
  const char* command;
  std::string answer;
};

// The cases run in order on one card, so each may depend on the last. READ BINARY returns bytes
// equal to the low byte of their position: offset 01 FE with Le 3 gives FE FF 00. Identity Le 00
// or exactly 0F (fifteen bytes) gets the identity, while Le 04 gets 6C 0F naming the right length.
// 00 CA with Le 3 announces 61 03, which the next GET RESPONSE fetches. An empty command gets 67
// 00.
TEST(CardTest, BuiltInCardAnswersItsCommands) {
  const std::vector<Case> cases = {
      {"00 B0 00 00 04", "00 01 02 03 90 00"},
      {"00 B0 01 FE 03", "FE FF 00 90 00"},  // counts from the offset, wrapping
      {"00 19 00 00 00", Identity("EMULATED READER") + " 90 00"},
      {"80 19 00 00 00", Identity("EMULATED READER") + " 90 00"},
      {"80 19 00 00 0F", Identity("EMULATED READER") + " 90 00"},
      {"00 19 00 00 04", "6C 0F"},
      {"00 CA 00 00 03", "61 03"},
      {"00 C0 00 00 03", "00 01 02 90 00"},
      {"00 C0 00 00 03", "69 85"},  // fetched already
      {"00 A4 04 00 02 3F 00", "90 00"},
      {"80 17 56 00 01 1E", "90 00"},
      {"", "67 00"},
  };
  // A single card is needed because the GET RESPONSE cases only work after the announcing command.
  emu::Card card;
  for (const Case& c : cases) {
    EXPECT_EQ(emu::ToHex(card.Respond(Hex(c.command))), c.answer) << c.command;
  }
}

// Le 00 stands for 256, so the answer is 256 data bytes plus the two status bytes, 258 in all, and
// the last data byte, at position 255, is FF.
TEST(CardTest, ReadBinaryWithLeZeroGives256Bytes) {
  emu::Card card;
  const Bytes answer = card.Respond(Hex("00 B0 00 00 00"));
  ASSERT_EQ(answer.size(), 258u);
  EXPECT_EQ(answer[255], 0xFF);
  EXPECT_EQ(emu::ToHex(Bytes(answer.end() - 2, answer.end())), "90 00");
}

// A GET RESPONSE whose Le disagrees with the announced 10 gets 6C 10 and leaves the announcement
// in place, so the following fetch with Le 10 still gets 16 bytes plus the status word, 18 in all.
TEST(CardTest, WrongLeOnGetResponseKeepsTheAnnouncedBytes) {
  emu::Card card;
  EXPECT_EQ(emu::ToHex(card.Respond(Hex("00 CA 00 00 10"))), "61 10");
  EXPECT_EQ(emu::ToHex(card.Respond(Hex("00 C0 00 00 08"))), "6C 10");
  const Bytes answer = card.Respond(Hex("00 C0 00 00 10"));
  EXPECT_EQ(answer.size(), 18u);
  // Another command in between drops what was announced.
  card.Respond(Hex("00 CA 00 00 02"));
  // A SELECT between the announcement and the fetch is enough to drop the announced bytes.
  card.Respond(Hex("00 A4 00 00"));
  EXPECT_EQ(emu::ToHex(card.Respond(Hex("00 C0 00 00 02"))), "69 85");
  // So does a reset.
  card.Respond(Hex("00 CA 00 00 02"));
  card.Reset();
  EXPECT_EQ(emu::ToHex(card.Respond(Hex("00 C0 00 00 02"))), "69 85");
}

// The identity the card reports is the string it was built with, here the RAZOR one.
TEST(CardTest, RazorIdentity) {
  emu::Card card{std::string(emu::kRazorIdentity)};
  EXPECT_EQ(emu::ToHex(card.Respond(Hex("00 19 00 00 00"))), Identity("RAZOR EVI-R") + " 90 00");
}

// Blank and comment-only lines make no rule, so seven lines give four rules. Prefixes match with
// or without spaces ("00B2"). Rules are tried in file order and the first match wins. "; more"
// holds back the answer and announces its data length: 6F 02 84 00 is four bytes, hence 61 04.
// Answers split by '|' are given in turn and the last repeats. A rule with nothing after '->'
// answers with no bytes.
TEST(RuleFileTest, RulesAnswerBeforeTheBuiltInCardInFileOrder) {
  const char* text =
      "# a recorded session\n"
      "00 A4 04 00 -> 6F 02 84 00 90 00 ; more   # select, fetched with GET RESPONSE\n"
      "00B2 -> 6A 83 | 01 02 90 00 | 90 00\n"
      "00 B2 01 -> 11 90 00\n"  // never reached: the rule above matches first
      "80 CE ->\n"              // an empty answer
      "\n"
      "   \t # only a comment\n";
  std::vector<emu::Rule> rules;
  std::string error;
  ASSERT_TRUE(emu::ParseRules(text, &rules, &error)) << error;
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[1].line, 3);

  // "X" becomes the identity. Commands no rule matches fall through to the built-in card.
  emu::Card card("X", rules);
  const std::vector<Case> cases = {
      {"00 A4 04 00 02 3F 00", "61 04"},
      {"00 C0 00 00 04", "6F 02 84 00 90 00"},
      {"00 B2 01 0C 00", "6A 83"},
      {"00 B2 01 0C 00", "01 02 90 00"},
      {"00 B2 01 0C 00", "90 00"},
      {"00 B2 01 0C 00", "90 00"},  // the last answer repeats
      {"80 CE 00 00", ""},
      {"00 B0 00 00 01", "00 90 00"},  // no rule: the built-in card
  };
  for (const Case& c : cases) {
    EXPECT_EQ(emu::ToHex(card.Respond(Hex(c.command))), c.answer) << c.command;
  }
}

// With the third argument true, every command that no rule matches gets 6D 00, GET RESPONSE
// included when nothing is announced. A fetch after a "more" rule still works.
TEST(RuleFileTest, AStrictCardAnswersOnlyFromItsRules) {
  std::vector<emu::Rule> rules;
  std::string error;
  ASSERT_TRUE(emu::ParseRules("00 A4 04 00 -> 6F 02 84 00 90 00 ; more\n"
                              "00 B0 00 00 02 -> 01 02 90 00\n",
                              &rules, &error))
      << error;
  emu::Card card("X", rules, true);
  const std::vector<Case> cases = {
      {"00 B0 00 00 02", "01 02 90 00"},
      {"00 B0 00 00 01", "6D 00"},  // the built-in card would read one byte
      {"00 19 00 00 00", "6D 00"},  // ... or give its identity
      {"00 C0 00 00 04", "6D 00"},  // nothing announced
      {"00 A4 04 00 02 3F 00", "61 04"},
      {"00 C0 00 00 04", "6F 02 84 00 90 00"},  // what the rule announced is fetched
  };
  for (const Case& c : cases) {
    EXPECT_EQ(emu::ToHex(card.Respond(Hex(c.command))), c.answer) << c.command;
  }
}

// "*" parses to an empty prefix and matches every command. Faults are read from "fault=" options
// in order, and FaultText spells each one back exactly as written.
TEST(RuleFileTest, StarMatchesEveryCommandAndFaultsAreRead) {
  std::vector<emu::Rule> rules;
  std::string error;
  ASSERT_TRUE(emu::ParseRules("* -> 6D 00 ; fault=busy:2 fault=slow:50@3", &rules, &error))
      << error;
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_TRUE(rules[0].prefix.empty());
  ASSERT_EQ(rules[0].faults.size(), 2u);
  EXPECT_EQ(emu::FaultText(rules[0].faults[0]), "busy:2");
  EXPECT_EQ(emu::FaultText(rules[0].faults[1]), "slow:50@3");
  emu::Card card("X", rules);
  EXPECT_EQ(emu::ToHex(card.Respond(Hex("00 B0 00 00 01"))), "6D 00");
}

// RuleLine followed by ParseRules must reproduce prefix, answers, the more flag and faults. A
// trailing empty answer after '|' survives the round trip and is written as "| " with a trailing
// space.
TEST(RuleFileTest, WrittenRulesReadBackTheSame) {
  const std::vector<std::string> lines = {
      "00 B0 -> 01 90 00",
      "* -> 6A 82 | 90 00 | ",
      "00 A4 04 00 -> 6F 00 90 00 ; more fault=busy:2 fault=short:4@3",
      "80 CE -> ; fault=slow:200",
  };
  for (const std::string& line : lines) {
    std::vector<emu::Rule> rules;
    std::string error;
    ASSERT_TRUE(emu::ParseRules(line, &rules, &error)) << line << ": " << error;
    ASSERT_EQ(rules.size(), 1u);
    const std::string written = emu::RuleLine(rules[0]);
    std::vector<emu::Rule> again;
    ASSERT_TRUE(emu::ParseRules(written, &again, &error)) << written << ": " << error;
    EXPECT_EQ(again[0].prefix, rules[0].prefix) << written;
    EXPECT_EQ(again[0].answers, rules[0].answers) << written;
    EXPECT_EQ(again[0].more, rules[0].more) << written;
    EXPECT_EQ(again[0].faults, rules[0].faults) << written;
  }
  emu::Rule recorded;
  recorded.prefix = Hex("00 B0 00 00 02");
  recorded.answers = {Hex("00 01 90 00"), {}};
  EXPECT_EQ(emu::RuleLine(recorded), "00 B0 00 00 02 -> 00 01 90 00 | ");
}

TEST(RuleFileTest, ErrorsNameTheLine) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"00 B0 90 00", "line 1: expected 'PREFIX -> ANSWER'"},
      {"\n -> 90 00", "line 2: the command prefix is missing"},
      {"00 B -> 90 00", "line 1: hexadecimal digits must come in pairs"},
      {"00 B0 -> 90 0G", "line 1: 'G' is not a hexadecimal digit"},
      {"00 B0 -> 90 00 ; fast", "line 1: unknown option 'fast'"},
      {"00 B0 -> 90 00 ; fault=sleepy", "line 1: unknown fault 'sleepy'"},
      {"00 B0 -> 90 ; more", "line 1: an answer announced with 'more' needs a status word"},
  };
  for (const auto& [text, message] : cases) {
    std::vector<emu::Rule> rules;
    std::string error;
    EXPECT_FALSE(emu::ParseRules(text, &rules, &error)) << text;
    // rfind(message, 0) returns 0 only when the error begins with the message, so extra detail
    // after it is allowed.
    EXPECT_EQ(error.rfind(message, 0), 0u) << text << " gave: " << error;
  }
}

}  // namespace
