// Bank card numbers from the chip and the stripe, and the stripe tracks into the dialog.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/support/dialog_fixture.h"

namespace {

using readerdouble::Call;
using testsupport::G8;
using testsupport::U8;
namespace id = readerdemo::id;

class BankCard : public testsupport::DialogFixture {
 protected:
  void SetUp() override { ShowOpen(); }
  // Returns a control's text converted to UTF-8 by U8, so track displays compare against plain
  // string literals.
  std::string Track(int control) const { return U8(host->GetText(control)); }
};

// Runs each bank-number entry twice, once succeeding with 0 and once failing with -3, and checks
// the buffer widths passed and that the message has the same two lines either way.
TEST_F(BankCard, CardNumberReadsShowNumberAndErrorWhateverTheResult) {
  struct Case {
    int button;
    const char* entry;
    // Width of the cardNo buffer the dialog passes: 80 for the chip read, 64 for the stripe read.
    size_t cardNoWidth;
  };
  for (const Case& c : {Case{id::kReadBankChipCard, "rdx_GetBankCardNo", 80},
                        Case{id::kReadBankStripe, "rdx_MagicBankCard_ReadNo", 64}}) {
    SCOPED_TRACE(c.entry);
    // A successful read, then one without a card: the number line stays, empty.
    for (int result : {0, -3}) {
      // Cleared before each run so that the call list checked below holds only this click's entry.
      readerdouble::Reset();
      host->ClearMessages();
      // On failure the handler writes no card number, only the GBK error text, so the empty number
      // line comes from the dialog's own buffer.
      readerdouble::On(c.entry, [result](const Call& call) {
        if (result == 0) call.SetOut("cardNo", "6217001930012345678");
        call.SetOut("error", G8(result == 0 ? "" : "未检测到卡片"));
        return result;
      });
      ASSERT_TRUE(host->Click(c.button));
      ASSERT_EQ(readerdouble::CalledEntries(), std::vector<std::string>{c.entry});
      EXPECT_EQ(LastCall()["cardNo"].width, c.cardNoWidth);
      EXPECT_EQ(LastCall()["error"].width, 1024u);
      // The stripe read always waits 10 seconds.
      if (c.button == id::kReadBankStripe) {
        EXPECT_EQ(LastCall()["timeoutSeconds"].value, 10);
      }
      EXPECT_EQ(Messages(), std::vector<std::string>{result == 0 ? "银行卡号：6217001930012345678\n错误信息："
                                                                 : "银行卡号：\n错误信息：未检测到卡片"});
    }
  }
}

TEST_F(BankCard, CardNumberBuffersAreReadToTheirFullWidth) {
  // With every output filled to its full width, the messages show 80 and 64 characters of number
  // and 1024 of error text, so the dialog reads each buffer to its whole width.
  readerdouble::FillOutputs(true);
  ASSERT_TRUE(host->Click(id::kReadBankChipCard));
  ASSERT_TRUE(host->Click(id::kReadBankStripe));
  const std::string error(1024, 'x');
  EXPECT_EQ(Messages(), (std::vector<std::string>{"银行卡号：" + std::string(80, 'x') + "\n错误信息：" + error,
                                                  "银行卡号：" + std::string(64, 'x') + "\n错误信息：" + error}));
}

// Expected parse: skip leading blanks, take an optional sign, read digits until the first
// non-digit, and clamp to the int range. "15s" gives 15, "- 4" gives 0 because the sign must touch
// a digit, and "2147483648" gives INT_MAX.
TEST_F(BankCard, StripeTimeoutIsTheLeadingDecimalNumberOfTheEdit) {
  struct Case {
    const char* text;
    long long timeout;
  };
  const Case cases[] = {{"30", 30},          {"", 0},           {"abc", 0},          {"-5", -5},
                        {"15s", 15},         {"  7", 7},        {"\t+12", 12},       {"- 4", 0},
                        {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"-2147483648", INT_MIN},
                        {"-99999999999999999999", INT_MIN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    readerdouble::Reset();
    host->Type(id::kStripeTimeout, c.text);
    ASSERT_TRUE(host->Click(id::kReadStripeTracks));
    ASSERT_EQ(readerdouble::CalledEntries(), std::vector<std::string>{"rdx_readmagicopencard_local"});
    EXPECT_EQ(LastCall()["timeoutSeconds"].value, c.timeout);
  }
}

// Region code is set on the dialog directly and the site is typed, and both must reach the stripe
// entry as text.
TEST_F(BankCard, StripeReadPassesRegionSiteAndBuffersAndFillsTheTracks) {
  dialog->regionCode = "3505";
  host->Type(id::kSiteNo, "0612");
  std::vector<std::string> duringCall;
  int repaintsBeforeCall = -1;
  const int repaintsAtStart = host->RepaintCount();
  readerdouble::FillOutputs(true);
  readerdouble::On("rdx_readmagicopencard_local", [&](const Call& call) {
    // What the operator sees while the library waits for the swipe.
    duringCall = {host->GetText(id::kTrack2), host->GetText(id::kTrack3)};
    // Exactly one repaint before the library runs, together with the single spaces seen in both
    // displays, shows the tracks are blanked and painted before the call blocks.
    repaintsBeforeCall = host->RepaintCount() - repaintsAtStart;
    call.SetOut("track2", "6217001930012345678=29122201234567890000");
    call.SetOut("track3", "");
    call.SetOut("warning", G8("磁道1无数据"));
    return 0;
  });
  ASSERT_TRUE(host->Click(id::kReadStripeTracks));
  const Call& call = LastCall();
  EXPECT_EQ(call["region"].text, "3505");
  EXPECT_EQ(call["site"].text, "0612");
  // The extra argument is a non-null empty string, not a null pointer.
  EXPECT_FALSE(call["extra"].null);
  EXPECT_EQ(call["extra"].text, "");
  EXPECT_EQ(call["track2"].width, 100u);
  EXPECT_EQ(call["track3"].width, 128u);
  EXPECT_FALSE(call["length2"].null);
  EXPECT_FALSE(call["length3"].null);
  EXPECT_EQ(call["warning"].width, 1024u);
  EXPECT_EQ(call["error"].width, 1024u);
  EXPECT_EQ(duringCall, (std::vector<std::string>{" ", " "}));
  EXPECT_EQ(repaintsBeforeCall, 1);
  // Success shows no message, and an empty track 3 replaces the single space.
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Track(id::kTrack2), "6217001930012345678=29122201234567890000");
  EXPECT_EQ(Track(id::kTrack3), "");
  // After a read the track displays stay disabled; they only show text.
  EXPECT_FALSE(host->IsEnabled(id::kTrack2));
  EXPECT_FALSE(host->IsEnabled(id::kTrack3));
}

// The first handler returns 0 and still writes an error text. Its tracks show, and the one message
// checked at the end shows that read produced none, so the outcome follows the return value.
TEST_F(BankCard, FailedStripeReadShowsBothTextsAndLeavesTheTracksBlank) {
  readerdouble::On("rdx_readmagicopencard_local", [](const Call& call) {
    call.SetOut("track2", "1234");
    call.SetOut("track3", "5678");
    call.SetOut("error", G8("刷卡超时"));
    return 0;
  });
  ASSERT_TRUE(host->Click(id::kReadStripeTracks));
  ASSERT_EQ(Track(id::kTrack2), "1234");
  // The next swipe fails with an empty warning: the label stands alone, the tracks of the
  // previous read are gone.
  readerdouble::On("rdx_readmagicopencard_local", [](const Call& call) {
    call.SetOut("track2", "9999");
    call.SetOut("error", G8("刷卡超时"));
    return 1;
  });
  ASSERT_TRUE(host->Click(id::kReadStripeTracks));
  // This message separates its lines with \r\n, unlike the bank number messages, and shows the
  // warning label even when the warning is empty.
  EXPECT_EQ(Messages(), std::vector<std::string>{"警告信息：\r\n错误信息：刷卡超时"});
  // The failing handler wrote "9999" into track2, yet the display shows a single space, so a
  // failed read shows no track output.
  EXPECT_EQ(Track(id::kTrack2), " ");
  EXPECT_EQ(Track(id::kTrack3), " ");
}

}  // namespace
