// Naming the issuing region of a card from its four-digit code.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "app/reader_demo_dlg.h"
#include "platform/gbk.h"

namespace {

using readerdemo::ReaderDemoDlg;

// Looks a code up into a 64-byte buffer full of garbage, as a caller's buffer may be.
std::string Lookup(const char* code) {
  char name[64];
  std::memset(name, 0x7F, sizeof name);
  EXPECT_EQ(ReaderDemoDlg::LookupRegionName(code, name), 0);
  EXPECT_NE(std::memchr(name, '\0', sizeof name), nullptr) << "name is not terminated within its buffer";
  return platform::FromGbk(std::string(name, strnlen(name, sizeof name)));
}

TEST(RegionTable, NamesKnownCodesAndLeavesOthersEmpty) {
  struct Case {
    const char* code;
    const char* name;
  };
  const Case cases[] = {
      {"3502", "厦门市"}, {"3500", "福建省"},
      {"1101", "北京市"}, {"1100", ""},  // municipalities have only their pp01 row
      {"5001", "重庆市"}, {"350481", ""},  // no county-level rows
      {"4190", "直辖县级行政区划"}, {"4290", ""},  // the only pp90 grouping
      {"4331", ""}, {"5227", ""},  // two prefectures left out
      {"8200", "澳门特别行政区"}, {"5223", "黔西南布依族苗族自治州"},  // longest name
      {"", ""}, {"35", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Lookup(c.code), c.name) << "code " << c.code;
}

TEST(RegionTable, NullCodeGivesEmptyName) { EXPECT_EQ(Lookup(nullptr), ""); }

TEST(RegionTable, LookupsDoNotInfluenceEachOther) {
  // A miss creates an empty entry in the table of that lookup only.
  EXPECT_EQ(Lookup("1100"), "");
  EXPECT_EQ(Lookup("1100"), "");
  EXPECT_EQ(Lookup("3502"), "厦门市");
  EXPECT_EQ(Lookup("3502"), "厦门市");
  EXPECT_EQ(Lookup("4331"), "");
}

// Every row of the data file, and nothing else: a code of the data file gives its name,
// any other four-digit code an empty one.
TEST(RegionTable, EqualsTheDataFile) {
  std::ifstream in(std::string(READERDEMO_SOURCE_DIR) + "/resources/region_codes_2013.tsv");
  ASSERT_TRUE(in) << "data file missing";
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  ASSERT_EQ(line, "code\tname");
  std::map<std::string, std::string> rows;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    ASSERT_TRUE(rows.emplace(line.substr(0, tab), line.substr(tab + 1)).second) << "code twice: " << line;
  }
  ASSERT_EQ(rows.size(), 366u);
  for (const auto& [code, name] : rows) EXPECT_EQ(Lookup(code.c_str()), name) << "code " << code;

  // Codes next to the rows must be absent: for each province its pp00 and pp90 codes and
  // the code after each row that ends a run.
  std::set<std::string> absent;
  for (const auto& [code, name] : rows) {
    const int number = std::stoi(code);
    for (int neighbour : {number / 100 * 100, number / 100 * 100 + 90, number + 1})
      if (rows.count(std::to_string(neighbour)) == 0) absent.insert(std::to_string(neighbour));
  }
  EXPECT_TRUE(absent.count("1100") && absent.count("3510") && absent.count("3590"));
  for (const std::string& code : absent) EXPECT_EQ(Lookup(code.c_str()), "") << "code " << code;
}

}  // namespace
