// Fault spelling, when a fault is active, and what the engine makes of active faults.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/reader_emulator/engine.h"
#include "wire.h"

namespace {

using emu::Fault;
using emu::FaultKind;
using emutest::Hex;

// Records a test failure on a parse error but still returns f, so a bad spelling shows up as a
// failure rather than stopping the test.
Fault Parsed(const std::string& text) {
  Fault f;
  std::string error;
  EXPECT_TRUE(emu::ParseFault(text, &f, &error)) << text << ": " << error;
  return f;
}

// FaultText fills in defaults, giving canonical forms: "busy" becomes busy:1, "split" becomes
// split:2:20, "slow" becomes slow:1000. The rejected set covers an empty or unknown name, a zero
// or non-numeric count, too many arguments, arguments on silence, @0, an empty @ and a negative
// pause.
TEST(FaultTest, SpellingsAndDefaults) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"silence", "silence"},        {"badcheck@2", "badcheck@2"},
      {"busy", "busy:1"},            {"busy:3", "busy:3"},
      {"split", "split:2:20"},       {"split:5:0@1", "split:5:0@1"},
      {"short", "short"},            {"short:4", "short:4"},
      {"overlong", "overlong:10"},   {"close@7", "close@7"},
      {"slow", "slow:1000"},         {"resend@1", "resend@1"},
      {"repeat", "repeat:50"},       {"repeat:0@2", "repeat:0@2"},
  };
  for (const auto& [text, canonical] : cases) {
    EXPECT_EQ(emu::FaultText(Parsed(text)), canonical);
  }
  // Each bad spelling must fail and must also leave a non-empty error message.
  for (const char* bad : {"", "loud", "busy:0", "busy:x", "slow:1:2", "silence:1", "close@0",
                          "close@", "split:2:-1"}) {
    Fault f;
    std::string error;
    EXPECT_FALSE(emu::ParseFault(bad, &f, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// Exchanges count from 1. A fault with no @ is active from the first exchange, and one with @n
// only from exchange n. silence@2 touches exchange 2 alone. busy:2 repeats a cycle of three: on,
// on, off. busy:2@2 covers exchanges 2 and 3 and is then off.
TEST(FaultTest, WhichExchangesAFaultTouches) {
  struct Case {
    const char* fault;
    std::vector<bool> active;  // exchanges 1, 2, 3, ...
  };
  const std::vector<Case> cases = {
      {"silence", {true, true, true}},
      {"silence@2", {false, true, false}},
      {"busy:2", {true, true, false, true, true, false}},
      {"busy:2@2", {false, true, true, false, false}},
  };
  for (const Case& c : cases) {
    const Fault f = Parsed(c.fault);
    for (std::size_t i = 0; i < c.active.size(); ++i) {
      EXPECT_EQ(emu::FaultApplies(f, i + 1), c.active[i]) << c.fault << " exchange " << i + 1;
    }
  }
}

// busy:2@1 answers 6F F0 to the first two reads without the card, and only the third reaches it.
// All three still count as exchanges and are recorded as commands.
TEST(EngineTest, BusyAnswersThenTheCard) {
  emu::Engine engine(emu::Card(), {Parsed("busy:2@1")});
  EXPECT_EQ(emu::ToHex(engine.Exchange(Hex("00 B0 00 00 01")).answer), "6F F0");
  EXPECT_EQ(emu::ToHex(engine.Exchange(Hex("00 B0 00 00 01")).answer), "6F F0");
  EXPECT_EQ(emu::ToHex(engine.Exchange(Hex("00 B0 00 00 01")).answer), "00 90 00");
  EXPECT_EQ(engine.Exchanges(), 3u);
  EXPECT_EQ(engine.Commands().size(), 3u);
}

// Silence still asks the card, so its 61 02 announcement exists. A resend does not ask the card,
// which is why the third exchange can still fetch the two announced bytes.
TEST(EngineTest, SilenceKeepsTheAnswerAndResendSkipsTheCard) {
  emu::Engine engine(emu::Card(), {Parsed("silence@1"), Parsed("resend@2")});
  const emu::Reply silent = engine.Exchange(Hex("00 CA 00 00 02"));
  EXPECT_EQ(silent.action, emu::Reply::Action::kSilence);
  EXPECT_EQ(emu::ToHex(silent.answer), "61 02");
  const emu::Reply resend = engine.Exchange(Hex("00 C0 00 00 02"));
  EXPECT_EQ(resend.action, emu::Reply::Action::kResend);
  // The card was not asked, so the announced bytes are still there.
  EXPECT_EQ(emu::ToHex(engine.Exchange(Hex("00 C0 00 00 02")).answer), "00 01 90 00");
}

// Passing false says the wire has no resend request; the resend fault is then dropped and the
// card's answer is given.
TEST(EngineTest, ResendIsIgnoredWhereTheWireHasNone) {
  emu::Engine engine(emu::Card(), {Parsed("resend")});
  const emu::Reply reply = engine.Exchange(Hex("00 B0 00 00 01"), false);
  EXPECT_EQ(reply.action, emu::Reply::Action::kAnswer);
  EXPECT_EQ(emu::ToHex(reply.answer), "00 90 00");
}

// A rule's own faults count only that rule's matches. The unrelated read does not advance the
// count, so the first match is number 1: badcheck (no @) applies there but split@2 does not. The
// second match is split into 3 pieces with 5 ms pauses.
TEST(EngineTest, RuleFaultsCountTheRulesOwnMatches) {
  std::vector<emu::Rule> rules;
  std::string error;
  ASSERT_TRUE(emu::ParseRules("00 A4 -> 90 00 ; fault=split:3:5@2 fault=badcheck", &rules, &error));
  emu::Engine engine(emu::Card("X", rules));
  engine.Exchange(Hex("00 B0 00 00 01"));  // not the rule's
  const emu::Reply first = engine.Exchange(Hex("00 A4 00 00"));
  EXPECT_TRUE(first.delivery.badCheck);
  EXPECT_EQ(first.delivery.pieces, 1);
  const emu::Reply second = engine.Exchange(Hex("00 A4 00 00"));
  EXPECT_EQ(second.delivery.pieces, 3);
  EXPECT_EQ(second.delivery.pauseMillis, 5);
}

}  // namespace
