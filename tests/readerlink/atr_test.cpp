// ATR decoding: a table of answers to reset with known decodings, and the lookup in the
// list of known ATRs.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "tools/readerlink/atr.h"

namespace readerlink {
namespace {

Bytes FromHex(const std::string& text) {
  std::string error;
  return ParseHex(text, &error).value();
}

// The meaning of the field with `label`, "" when there is none.
std::string Meaning(const AtrDecoding& d, const std::string& label) {
  for (const AtrField& field : d.fields) {
    if (field.label == label) return field.meaning;
  }
  return "(no " + label + ")";
}

std::vector<std::string> Labels(const AtrDecoding& d) {
  std::vector<std::string> labels;
  for (const AtrField& field : d.fields) labels.push_back(field.label);
  return labels;
}

struct KnownAtr {
  const char* atr;
  bool inverse;
  std::vector<int> protocols;
  std::vector<std::string> labels;
  // label → a text its meaning must contain
  std::vector<std::pair<std::string, std::string>> meanings;
  std::vector<std::string> problems;  // texts the problems must contain, in order
};

TEST(AtrDecoding, KnownAtrs) {
  const std::vector<KnownAtr> table = {
      // T=0 alone, no interface bytes: no TCK.
      {"3B 02 14 50", false, {0}, {"TS", "T0", "historical", "TCK"},
       {{"TS", "direct convention"},
        {"T0", "no more interface bytes; 2 historical bytes"},
        {"historical", "category 14: proprietary"},
        {"TCK", "absent, as it should be"}},
       {}},
      // Inverse convention as PC/SC gives it (already in direct form): decoded as it stands.
      {"3F 65 25 00 2C 09 69 90 00", true, {0},
       {"TS", "T0", "TB1", "TC1", "historical", "TCK"},
       {{"TS", "inverse convention (the bytes are already in direct form)"},
        {"T0", "TB1 TC1 follow; 5 historical bytes"},
        {"TB1", "programming voltage PI1=5, II=1 (deprecated byte)"},
        {"TC1", "N=0: no extra guard time"}},
       {}},
      // The same card's bytes as a direct-convention receiver reads them: converted first.
      {"03 59 5B FF CB 6F 69 F6 FF", true, {0},
       {"TS", "T0", "TB1", "TC1", "historical", "TCK"},
       {{"TS", "converted bytes 3F 65 25 00 2C 09 69 90 00"}},
       {}},
      // T=1 with IFSC, BWI/CWI and a correct TCK.
      {"3B F8 13 00 00 81 31 FE 45 4A 43 4F 50 76 32 34 31 B7", false, {1},
       {"TS", "T0", "TA1", "TB1", "TC1", "TD1", "TD2", "TA3", "TB3", "historical", "TCK"},
       {{"TA1", "Fi=372, fmax=5 MHz, Di=4 (93 clock cycles per etu)"},
        {"TB1", "no programming voltage"},
        {"TD1", "protocol T=1; TD2 follow"},
        {"TD2", "protocol T=1; TA3 TB3 follow"},
        {"TA3", "T=1 IFSC=254"},
        {"TB3", "BWI=4 (block waiting time 11 etu + 16 x 960 x 372/f), CWI=5 (character waiting time 43 etu)"},
        {"historical", "\"JCOPv241\""},
        {"TCK", "correct"}},
       {}},
      // TA2 (specific mode), T=1, and T=15 with clock stop and classes: TCK required.
      {"3B F0 12 00 FF 91 81 B1 7C 45 1F 03 99", false, {1},
       {"TS", "T0", "TA1", "TB1", "TC1", "TD1", "TA2", "TD2", "TA3", "TB3", "TD3", "TA4", "TCK"},
       {{"TA1", "Fi=372, fmax=5 MHz, Di=2 (186 clock cycles per etu)"},
        {"TC1", "N=255: minimum guard time"},
        {"TA2", "specific mode T=1; unable to change to the negotiable mode; Fi/Di as TA1 gives them"},
        {"TA3", "IFSC=124"},
        {"TD3", "T=15: global interface bytes follow; TA4 follow"},
        {"TA4", "clock stop not supported; classes A (5 V), B (3 V)"},
        {"TCK", "correct"}},
       {}},
      // T=0 with T=15 also needs a TCK; TC2 is T=0's waiting integer.
      {"3B 83 C0 0A 1F 07 80 31 C0 20", false, {0},
       {"TS", "T0", "TD1", "TC2", "TD2", "TA3", "historical", "  object", "TCK"},
       {{"TD1", "protocol T=0; TC2 TD2 follow"},
        {"TC2", "T=0 waiting integer WI=10"},
        {"TD2", "T=15: global interface bytes follow; TA3 follow"},
        {"TA3", "clock stop not supported; classes A (5 V), B (3 V), C (1.8 V)"},
        {"  object", "card service data"},
        {"TCK", "correct"}},
       {}},
      // Category 00: COMPACT-TLV objects, status indicator in the last three bytes.
      {"3B 7F 38 00 00 00 6A 44 4E 49 65 10 02 4C 34 01 13 03 90 00", false, {0},
       {"TS", "T0", "TA1", "TB1", "TC1", "historical", "  object", "  status", "TCK"},
       {{"TA1", "Fi=744, fmax=8 MHz, Di=12 (62 clock cycles per etu)"},
        {"  object", "pre-issuing data"},
        {"  status", "life cycle: initialisation, status word 90 00"}},
       {}},
      // Category 80 with card capabilities and the issuer's data.
      {"3B FD 13 00 00 81 31 FE 15 80 73 C0 21 C0 57 59 75 62 69 4B 65 79 40", false, {1},
       {"TS", "T0", "TA1", "TB1", "TC1", "TD1", "TD2", "TA3", "TB3", "historical", "  object",
        "  object", "TCK"},
       {{"historical", "category 80"}, {"TCK", "correct"}},
       {}},
      // A wrong TCK is reported with the value it should have.
      {"3B F8 13 00 00 81 31 FE 45 4A 43 4F 50 76 32 34 31 B6", false, {1},
       {"TS", "T0", "TA1", "TB1", "TC1", "TD1", "TD2", "TA3", "TB3", "historical", "TCK"},
       {{"TCK", "wrong: should be B7"}},
       {"TCK B6 is wrong: T0 to TCK XOR to 01, not 00 (TCK should be B7)"}},
      // A missing TCK is reported, not taken as a shorter ATR.
      {"3B F8 13 00 00 81 31 FE 45 4A 43 4F 50 76 32 34 31", false, {1},
       {"TS", "T0", "TA1", "TB1", "TC1", "TD1", "TD2", "TA3", "TB3", "historical", "TCK"},
       {{"TCK", "missing"}},
       {"TCK missing"}},
      // Structures cut short, and bytes after the end.
      {"3B F8 13 00", false, {0}, {"TS", "T0", "TA1", "TB1"}, {}, {"the ATR ends before TC1"}},
      {"3B 02 14", false, {0}, {"TS", "T0"}, {}, {"inside the historical bytes (1 of 2)"}},
      {"3B 02 14 50 00", false, {0}, {"TS", "T0", "historical", "TCK"}, {}, {"1 byte(s) after the end"}},
      {"3A 00", false, {0}, {"TS", "T0", "TCK"}, {}, {"TS 3A is neither"}},
  };
  for (const KnownAtr& known : table) {
    SCOPED_TRACE(known.atr);
    const AtrDecoding d = DecodeAtr(FromHex(known.atr));
    EXPECT_EQ(d.inverse, known.inverse);
    EXPECT_EQ(d.protocols, known.protocols);
    EXPECT_EQ(Labels(d), known.labels);
    for (const auto& [label, text] : known.meanings) {
      EXPECT_NE(Meaning(d, label).find(text), std::string::npos)
          << label << ": " << Meaning(d, label) << "\n  expected to contain: " << text;
    }
    ASSERT_EQ(d.problems.size(), known.problems.size()) << ::testing::PrintToString(d.problems);
    for (std::size_t i = 0; i < known.problems.size(); ++i) {
      EXPECT_NE(d.problems[i].find(known.problems[i]), std::string::npos) << d.problems[i];
    }
  }
}

TEST(AtrDecoding, TckExpectationFollowsTheProtocols) {
  // T=0 named explicitly in TD1, nothing else: no TCK.
  EXPECT_FALSE(DecodeAtr(FromHex("3B 80 00")).tckExpected);
  // T=0 and T=15: TCK required.
  const AtrDecoding withT15 = DecodeAtr(FromHex("3B 80 80 0F 0F"));
  EXPECT_TRUE(withT15.tckExpected);
  EXPECT_TRUE(withT15.Valid()) << ::testing::PrintToString(withT15.problems);
  EXPECT_EQ(withT15.protocols, std::vector<int>{0});
  EXPECT_TRUE(DecodeAtr({}).problems.size() == 1);
}

TEST(AtrLookup, MatchesPatternsOfTheKnownList) {
  testsupport::TempFolder folder;
  const std::string list = folder.path() + "/smartcard_list.txt";
  std::ofstream(list) << "# comment\n"
                         "\n"
                         "3B 02 14 50\n"
                         "\tMultiflex 3k\n"
                         "\tsecond line\n"
                         "\n"
                         "3B F8 13 00 00 81 31 FE .. 4A 43 4F 50 76 32 34 3[01] ..\n"
                         "\tJCOP v2.4.x\n"
                         "\n"
                         "3F 65 25 .*\n"
                         "\tinverse card family\n";
  EXPECT_EQ(LookUpAtr(FromHex("3B 02 14 50"), list),
            (std::vector<std::string>{"Multiflex 3k", "second line"}));
  EXPECT_EQ(LookUpAtr(FromHex("3B F8 13 00 00 81 31 FE 45 4A 43 4F 50 76 32 34 31 B7"), list),
            std::vector<std::string>{"JCOP v2.4.x"});
  EXPECT_TRUE(LookUpAtr(FromHex("3B F8 13 00 00 81 31 FE 45 4A 43 4F 50 76 32 34 32 B7"), list).empty());
  EXPECT_EQ(LookUpAtr(FromHex("3F 65 25 00 2C 09 69 90 00"), list),
            std::vector<std::string>{"inverse card family"});
  EXPECT_TRUE(LookUpAtr(FromHex("3B 02 14"), list).empty());
  EXPECT_TRUE(LookUpAtr(FromHex("3B 02 14 50"), folder.path() + "/missing.txt").empty());
}

}  // namespace
}  // namespace readerlink
