// The medical-insurance read with its fixed organisation code and key, and the PSAM check.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/dialog_fixture.h"

namespace {

using readerdouble::Call;
using testsupport::G8;
using testsupport::U8;
namespace id = readerdemo::id;

// The read must send exactly these two texts for every region and site. The loop test compares
// them byte for byte, so they must match what the dialog sends.
constexpr char kOrganisation[] = "7477482349460";
constexpr char kKey[] = "7f3a91c0d2e84b65a09c1d7e3f52b8a4";

// The output arguments of the read in order, with the widths the read promises.
const std::vector<std::pair<std::string, size_t>> kOutputs = {
    {"identifier", 100}, {"cardType", 8}, {"version", 16}, {"issuer", 32},      {"issueDate", 16},
    {"validity", 50},    {"cardNo", 20},  {"certNo", 20},  {"name", 51},        {"sex", 8},
    {"nation", 10},      {"birthRegion", 16}, {"birthday", 9}, {"error", 1024}};

// The result text for the given values, in the order of kOutputs.
std::string InsuranceText(const std::vector<std::string>& v) {
  // Expects `v` in `kOutputs` order with at least 14 entries; a shorter vector reads out of range.
  // An empty value leaves its label directly followed by the next newline.
  return "卡识别码：" + v[0] + "\n卡类型为：" + v[1] + "\n规范版本：" + v[2] + "\n发行机构：" + v[3] +
         "\n发行日期：" + v[4] + "\n有效日期：" + v[5] + "\n卡  号  为：" + v[6] + "\n证  件  号：" + v[7] +
         "\n姓\t名：" + v[8] + "\n性\t别：" + v[9] + "\n民\t族：" + v[10] + "\n出生地区：" + v[11] +
         "\n生\t日：" + v[12] + "\n错误信息：" + v[13];
}

// `SetUp` opens the reader, so the read and check buttons are already enabled when each test
// starts.
class Insurance : public testsupport::DialogFixture {
 protected:
  void SetUp() override { ShowOpen(); }
};

// For index 3, the site typed and expected is "0" + "603" = "0603", so each region also gets a
// distinct site.
TEST_F(Insurance, ReadSendsTheFixedOrganisationAndKeyForEveryRegion) {
  const int regions = static_cast<int>(host->Control(id::kRegion).items.size());
  ASSERT_EQ(regions, 11);
  for (int index = 0; index < regions; ++index) {
    SCOPED_TRACE(index);
    // The reader is open from `SetUp`, so this first click closes it. The region changes while it
    // is closed, and the next click reopens it with that region.
    ASSERT_TRUE(host->Click(id::kOpenClose));  // close
    host->SelectComboItem(id::kRegion, index);
    ASSERT_TRUE(host->Click(id::kOpenClose));  // open in the chosen region
    host->Type(id::kSiteNo, "0" + std::to_string(600 + index));
    // Clears the calls recorded by the reopen, so that `CalledEntries` lists only the read.
    readerdouble::Reset();
    ASSERT_TRUE(host->Click(id::kReadInsuranceCard));
    ASSERT_EQ(readerdouble::CalledEntries(), std::vector<std::string>{"rdx_ReadCardBas"});
    const Call& call = LastCall();
    // Four inputs (region, site, organisation, key) followed by the 14 outputs; that is why the
    // output loop starts at offset 4.
    ASSERT_EQ(call.args.size(), 18u);
    EXPECT_EQ(call["region"].text, dialog->regionCode);
    // Guards against the region check passing only because both sides are empty.
    EXPECT_FALSE(dialog->regionCode.empty());
    EXPECT_EQ(call["site"].text, "0" + std::to_string(600 + index));
    EXPECT_EQ(call["organisation"].text, kOrganisation);
    EXPECT_EQ(call["key"].text, kKey);
    for (size_t i = 0; i < kOutputs.size(); ++i) {
      EXPECT_EQ(call.args[4 + i].name, kOutputs[i].first);
      // The width is the size of the buffer handed to the library. The streamed name identifies
      // the failing field.
      EXPECT_EQ(call.args[4 + i].width, kOutputs[i].second) << kOutputs[i].first;
    }
  }
}

TEST_F(Insurance, ReadShowsEveryFieldInOrder) {
  const std::vector<std::string> values = {
      "350200D156000005004A8B6C7D8E9F10", "3", "3.00", "350200D15600000500", "20180608", "20280608",
      "A12345678", "350203198801011234", "林晓明", "1", "01", "350203", "19880101", ""};
  // Every output is written in GBK through `G8`, and 0 is returned as success. The dialog must
  // convert each buffer back for the message to equal `InsuranceText(values)`.
  readerdouble::On("rdx_ReadCardBas", [&values](const Call& call) {
    for (size_t i = 0; i < kOutputs.size(); ++i) call.SetOut(kOutputs[i].first, G8(values[i]));
    return 0;
  });
  ASSERT_TRUE(host->Click(id::kReadInsuranceCard));
  EXPECT_EQ(Messages(), std::vector<std::string>{InsuranceText(values)});
  // The card's own fields stay in the shared result buffers.
  EXPECT_EQ(U8(readerdemo::TheCardResult().name), "林晓明");
  EXPECT_STREQ(readerdemo::TheCardResult().cardNo, "A12345678");
}

TEST_F(Insurance, FailedReadShowsEmptyFieldsAboveTheError) {
  // Left over from an earlier operation: cleared before the read.
  std::snprintf(readerdemo::TheCardResult().name, sizeof readerdemo::TheCardResult().name, "%s", "OLD");
  readerdouble::On("rdx_ReadCardBas", [](const Call& call) {
    call.SetOut("error", G8("未检测到社保卡"));
    // Only the error output is set. Since the name buffer held "OLD", the all-empty expected
    // fields prove the dialog clears the buffers before calling.
    return -1;
  });
  ASSERT_TRUE(host->Click(id::kReadInsuranceCard));
  std::vector<std::string> values(kOutputs.size());
  values.back() = "未检测到社保卡";
  EXPECT_EQ(Messages(), std::vector<std::string>{InsuranceText(values)});
}

// With outputs filled to their full widths, each field is expected as exactly `width` 'x'
// characters, e.g. 100 for the identifier and 1024 for the error.
TEST_F(Insurance, ReadFieldsAreReadToTheirFullWidths) {
  readerdouble::FillOutputs(true);
  ASSERT_TRUE(host->Click(id::kReadInsuranceCard));
  std::vector<std::string> values;
  for (const auto& [name, width] : kOutputs) values.push_back(std::string(width, 'x'));
  EXPECT_EQ(Messages(), std::vector<std::string>{InsuranceText(values)});
}

TEST_F(Insurance, PsamCheckShowsTheGenerationOrTheErrorAlone) {
  struct Case {
    int result;
    int generation;
    const char* shown;
  };
  // Generations 0, -1 and `INT_MAX` are printed as plain decimals before the suffix. A nonzero
  // result shows only the error text, even though generation 3 was set.
  const Case cases[] = {{0, 3, "3 代社保PSAM卡"},
                        {0, 0, "0 代社保PSAM卡"},
                        {0, -1, "-1 代社保PSAM卡"},
                        {0, 2147483647, "2147483647 代社保PSAM卡"},
                        {5, 3, "未检测到PSAM卡"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // Calls and messages are cleared per case, so each case is checked on its own.
    readerdouble::Reset();
    host->ClearMessages();
    readerdouble::FillOutputs(true);
    readerdouble::On("rdx_GetPSAMVersion", [&c](const Call& call) {
      call.SetInt("generation", c.generation);
      call.SetOut("error", G8(c.result == 0 ? "" : "未检测到PSAM卡"));
      return c.result;
    });
    ASSERT_TRUE(host->Click(id::kCheckPsam));
    ASSERT_EQ(readerdouble::CalledEntries(), std::vector<std::string>{"rdx_GetPSAMVersion"});
    EXPECT_FALSE(LastCall()["generation"].null);
    EXPECT_EQ(LastCall()["generation"].value, 0);  // zeroed before the call
    EXPECT_EQ(LastCall()["error"].width, 1024u);
    EXPECT_EQ(Messages(), std::vector<std::string>{c.shown});
  }
}

// Without the entry the button is hidden; run anyway, the operation calls nothing and
// says why.
TEST_F(Insurance, MissingEntriesCallNothing) {
  struct Case {
    const char* variant;
    int button;
    void (readerdemo::ReaderDemoDlg::*handler)();
  };
  for (const Case& c : {Case{"no_readcardbas", id::kReadInsuranceCard, &readerdemo::ReaderDemoDlg::OnReadInsuranceCard},
                        Case{"fzrdxclient_incomplete", id::kCheckPsam, &readerdemo::ReaderDemoDlg::OnCheckPsam}}) {
    SCOPED_TRACE(c.variant);
    TearDown();
    ShowOpen(readerdemo::kScannerReaderClass, c.variant);
    EXPECT_FALSE(host->Click(c.button));
    host->ClearMessages();
    ((*dialog).*c.handler)();
    EXPECT_TRUE(readerdouble::Calls().empty());
    EXPECT_EQ(Messages(), std::vector<std::string>{"读卡器动态库未提供此功能，操作未执行。"});
  }
}

}  // namespace
