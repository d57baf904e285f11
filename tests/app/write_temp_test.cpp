// The health-card issuing dialog in its three modes, opened from the main dialog, against
// the test doubles.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/reader_demo_app.h"
#include "maintenance/write_temp.h"
#include "tests/support/dialog_fixture.h"

namespace {

using readerdouble::Call;
using testsupport::G8;
using testsupport::U8;
namespace id = readerdemo::id;
namespace wid = readerdemo::write_temp_id;

// Every edit field of the issuing dialog. Fields and Disabled walk this list, so a field left out
// here is never compared.
const std::vector<int> kEdits{wid::kName,     wid::kCardNo, wid::kCertNo,   wid::kAddress,
                              wid::kPhone,    wid::kBirthday, wid::kCardType, wid::kSex,
                              wid::kCertType, wid::kIssueDate, wid::kSiteNo};
const char* const kNotFormal = "错误信息：此卡不是正式卡，请插入正式卡后重试！";
const char* const kMissingEntry = "读卡器动态库未提供此功能，操作未执行。";

// Each test starts from a shown and opened main dialog (SetUp). The issuing dialog is then reached
// only through InDialog.
class WriteTempDialog : public testsupport::DialogFixture {
 protected:
  void SetUp() override { ShowOpen(); }

  // Presses `opener` and runs `script` inside the dialog; returns whether it opened for
  // the operator. A script that found no dialog is dropped, so that it cannot act in a
  // later one.
  bool InDialog(int opener, std::function<void(ui::HeadlessHost&)> script) {
    // The flag is set only when the queued script runs. That happens during Click, while the modal
    // dialog is open, so it is already settled when Click returns.
    bool ran = false;
    host->QueueModal([&ran, script](ui::HeadlessHost& child) {
      ran = true;
      script(child);
    });
    EXPECT_TRUE(host->Click(opener));
    // When the press refused to open the dialog, the script is still queued. Dropping it here
    // keeps it from running inside the next modal dialog of the test.
    host->DiscardModalScripts();
    return ran;
  }

  // Collects the text of every edit, keyed by control, so one comparison shows every field that
  // differs.
  static std::map<int, std::string> Fields(const ui::HeadlessHost& d) {
    std::map<int, std::string> out;
    for (int edit : kEdits) out[edit] = U8(d.GetText(edit));
    return out;
  }
  // Collects the edits the operator cannot change, which is how a mode's locked fields are
  // checked.
  static std::set<int> Disabled(const ui::HeadlessHost& d) {
    std::set<int> out;
    for (int edit : kEdits)
      if (!d.IsEnabled(edit)) out.insert(edit);
    return out;
  }

  // The double's uninitialised-card check answers with this type and number.
  static void CardCheckAnswers(const std::string& type, int result = 0) {
    // Replaces the double's answer for the uninitialised-card check. It always reports card number
    // "XM0000000099", and an error text only when `result` is nonzero.
    readerdouble::On("rdx_readopeninitcardno", [type, result](const Call& c) {
      c.SetOut("cardNo", "XM0000000099");
      c.SetOut("cardType", type);
      if (result != 0) c.SetOut("error", G8("未检测到卡片"));
      return result;
    });
  }
  // The double's card read of the change mode answers with a formal card.
  static void CardReadAnswers(const std::string& type = "A") {
    // Replaces the double's card read with a full record. Its issuer "0599" becomes the change
    // mode's site number, and a type other than "A" makes the card not formal.
    readerdouble::On("rdx_readopencardinfo", [type](const Call& c) {
      c.SetOut("issuer", "0599");
      c.SetOut("issueDate", "20200410");
      c.SetOut("cardType", type);
      c.SetOut("cardNo", "XM0000000001");
      c.SetOut("certType", "01");
      c.SetOut("certNo", "350203198506060022");
      c.SetOut("name", G8("林测试"));
      c.SetOut("sex", "2");
      c.SetOut("birthday", "19850606");
      c.SetOut("address", G8("湖里区样例街2号"));
      c.SetOut("phone", "13800000002");
      return 0;
    });
  }
};

// One run through all three openers. Temporary keeps the sample and locks only the card type.
// Formal takes the number and type from the card check and locks both. Change fills every field
// from the card read.
TEST_F(WriteTempDialog, EachModeFillsAndLocksItsFields) {
  const std::map<int, std::string> sample{
      {wid::kSiteNo, "0507"},     {wid::kName, "张三"},      {wid::kCertNo, "350203199001011213"},
      {wid::kAddress, "福建省厦门市思明区湖滨南路100号"},  {wid::kPhone, "13859000000"},
      {wid::kBirthday, "19900101"}, {wid::kCardNo, "B1234567890"}, {wid::kCardType, "B"},
      {wid::kSex, "1"},            {wid::kCertType, "01"},       {wid::kIssueDate, "20170713"}};
  // The sample data have the forms of real ones.
  const std::string& certNo = sample.at(wid::kCertNo);
  // The certificate number is 18 digits, and digits 6 to 13 of it repeat the birthday "19900101".
  EXPECT_EQ(certNo.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(certNo.size(), 18u);
  EXPECT_EQ(certNo.substr(6, 8), sample.at(wid::kBirthday));
  EXPECT_EQ(sample.at(wid::kPhone).size(), 11u);

  // Temporary card.
  EXPECT_TRUE(InDialog(id::kInitTempCard, [&](ui::HeadlessHost& d) {
    EXPECT_EQ(Fields(d), sample);
    EXPECT_EQ(Disabled(d), std::set<int>{wid::kCardType});
  }));
  // Opening a temporary card reads nothing from the card: no library entry is called.
  EXPECT_TRUE(readerdouble::Calls().empty());

  // Formal card: the number read from the card, locked.
  CardCheckAnswers("A");
  EXPECT_TRUE(InDialog(id::kInitFormalCard, [&](ui::HeadlessHost& d) {
    auto formal = sample;
    formal[wid::kCardNo] = "XM0000000099";
    formal[wid::kCardType] = "A";
    EXPECT_EQ(Fields(d), formal);
    EXPECT_EQ(Disabled(d), (std::set<int>{wid::kCardType, wid::kCardNo}));
  }));

  // Change: everything from the card, only the changeable holder fields open.
  readerdouble::Reset();
  CardReadAnswers();
  // The site number typed into the main dialog is what the card read receives, not the "0599" it
  // then shows.
  host->Type(id::kSiteNo, "0123");
  EXPECT_TRUE(InDialog(id::kModifyFormalCard, [&](ui::HeadlessHost& d) {
    EXPECT_EQ(Fields(d), (std::map<int, std::string>{
                             {wid::kSiteNo, "0599"},      {wid::kName, "林测试"},      {wid::kCertNo, "350203198506060022"},
                             {wid::kAddress, "湖里区样例街2号"}, {wid::kPhone, "13800000002"}, {wid::kBirthday, "19850606"},
                             {wid::kCardNo, "XM0000000001"}, {wid::kCardType, "A"},     {wid::kSex, "2"},
                             {wid::kCertType, "01"},      {wid::kIssueDate, "20200410"}}));
    // Seven of the eleven edits are locked. Only address, phone, birthday and sex stay open, which
    // are the holder fields the change write sends.
    EXPECT_EQ(Disabled(d), (std::set<int>{wid::kSiteNo, wid::kName, wid::kCertNo, wid::kCardNo, wid::kCardType,
                                          wid::kCertType, wid::kIssueDate}));
    EXPECT_TRUE(d.IsEnabled(wid::kWrite));
  }));
  // The read receives the fixed city "XM", the main dialog's site and an empty third text.
  ASSERT_EQ(readerdouble::CalledEntries(), std::vector<std::string>{"rdx_readopencardinfo"});
  EXPECT_EQ(LastCall()["city"].text, "XM");
  EXPECT_EQ(LastCall()["site"].text, "0123");  // the main dialog's site number
  EXPECT_EQ(LastCall()["extra"].text, "");
}

// Only the exact text "A" counts as formal: "A1" and lowercase "a" are refused like "B". A nonzero
// result shows the double's error text, with the same prefix that the not-formal message carries.
TEST_F(WriteTempDialog, FormalCardCheckRefusesAnythingButExactlyA) {
  struct Case {
    const char* type;
    int result;
    std::string message;
  };
  const Case cases[] = {
      {"B", 0, kNotFormal},
      {"A1", 0, kNotFormal},
      {"a", 0, kNotFormal},
      {"A", -1, "错误信息：未检测到卡片"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The double and the message list are reset for every row, so each row expects exactly one
    // check and one message.
    readerdouble::Reset();
    host->ClearMessages();
    CardCheckAnswers(c.type, c.result);
    host->Type(id::kSiteNo, "0777");
    EXPECT_FALSE(InDialog(id::kInitFormalCard, [](ui::HeadlessHost&) {}));
    EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
    // One check through the main dialog's table, and no binding of a dialog.
    ASSERT_EQ(readerdouble::CalledEntries(), std::vector<std::string>{"rdx_readopeninitcardno"});
    EXPECT_EQ(LastCall()["city"].text, "XM");
    EXPECT_EQ(LastCall()["site"].text, "0777");
    EXPECT_EQ(LastCall()["extra"].text, "");
    // The card type buffer handed to the check is three bytes wide.
    EXPECT_EQ(LastCall()["cardType"].width, 3u);
  }
}

// A missing or temporary card in change mode gives one message, and the dialog ends before the
// operator can edit anything.
TEST_F(WriteTempDialog, ChangeModeWithoutAFormalCardClosesBeforeAnyEdit) {
  struct Case {
    const char* what;
    std::function<void()> card;
    std::string message;
  };
  const Case cases[] = {
      {"no card",
       [] {
         readerdouble::On("rdx_readopencardinfo", [](const Call& c) {
           c.SetOut("error", G8("未检测到卡片"));
           return -1;
         });
       },
       "未检测到卡片"},
      {"temporary card", [] { CardReadAnswers("B"); }, kNotFormal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    readerdouble::Reset();
    host->ClearMessages();
    c.card();
    // Records the text and enabled state of every main-dialog control that has an id. After the
    // refusal each must be unchanged.
    std::map<int, std::pair<std::string, bool>> before;
    for (const auto& control : dialog->Template().controls)
      if (control.id != ui::kNoId) before[control.id] = {host->GetText(control.id), host->IsEnabled(control.id)};

    EXPECT_FALSE(InDialog(id::kModifyFormalCard, [](ui::HeadlessHost&) {}));
    EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(readerdouble::CalledEntries(), std::vector<std::string>{"rdx_readopencardinfo"});
    for (const auto& [control, state] : before) {
      EXPECT_EQ(host->GetText(control), state.first) << control;
      EXPECT_EQ(host->IsEnabled(control), state.second) << control;
    }
  }
  // The dialog itself ends with result 0.
  readerdemo::WriteTemp dlg;
  dlg.m_isTempCard = false;
  dlg.m_isModify = true;
  ui::HeadlessHost d(dlg);
  d.Init();
  EXPECT_TRUE(d.Ended());
  EXPECT_EQ(d.Result(), 0);
}

// The padding counts bytes of the text the dialog sends, and each of these characters takes two.
// So "张三" is four bytes plus eight spaces, "欧阳娜" is six plus six, and six characters fill twelve
// exactly. Seven characters, fourteen bytes, are sent whole, and an empty name becomes twelve
// spaces.
TEST_F(WriteTempDialog, NamesArePaddedWithSpacesToTwelveBytesNeverCut) {
  struct Case {
    std::string name;  // UTF-8
    std::string sent;
  };
  const Case cases[] = {
      {"张三", "张三" + std::string(8, ' ')},
      {"欧阳娜", "欧阳娜" + std::string(6, ' ')},
      {"一二三四五六", "一二三四五六"},
      {"一二三四五六七", "一二三四五六七"},
      {"ABCDEFGHIJKL", "ABCDEFGHIJKL"},
      {"", std::string(12, ' ')},
  };
  EXPECT_TRUE(InDialog(id::kInitTempCard, [&](ui::HeadlessHost& d) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      d.Type(wid::kName, G8(c.name));
      ASSERT_TRUE(d.Click(wid::kWrite));
      EXPECT_EQ(U8(LastCall()["name"].text), c.sent);
    }
  }));
}

// Each mode sends its write to its own library entry. A failed write keeps the dialog and its
// input, and a later successful write also leaves it open.
TEST_F(WriteTempDialog, WriteCallsTheEntryOfTheModeAndStaysOpen) {
  struct Case {
    int opener;
    const char* entry;
    std::vector<std::string> args;  // after "XM", site, ""; the error buffer last
  };
  // Fields as the operator leaves them in each mode.
  const Case cases[] = {
      {id::kInitTempCard,
       "rdx_writeopentemp",
       {"20170713", "B1234567890", "01", "350203199001011213", "张三        ", "1", "19900101", "新地址", "13859000000"}},
      {id::kInitFormalCard,
       "rdx_writeopenformal",
       {"20170713", "XM0000000099", "01", "350203199001011213", "张三        ", "1", "19900101", "新地址", "13859000000"}},
      {id::kModifyFormalCard, "rdx_changeopenformal", {"XM0000000001", "2", "19850606", "新地址", "13800000002"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    readerdouble::Reset();
    host->ClearMessages();
    CardCheckAnswers("A");
    CardReadAnswers();
    // The double's answer reads `result` through a reference. So the first click fails with -3,
    // and setting it to 0 inside the script makes the second click succeed.
    int result = -3;
    readerdouble::On(c.entry, [&result](const Call& call) {
      call.SetOut("error", G8("写卡失败：卡片无响应"));
      return result;
    });
    // Stale text of an earlier operation is not shown as this write's reason.
    std::snprintf(readerdemo::TheCardResult().error, 1024, "%s", "stale");
    EXPECT_TRUE(InDialog(c.opener, [&](ui::HeadlessHost& d) {
      d.Type(wid::kAddress, G8("新地址"));
      ASSERT_TRUE(d.Click(wid::kWrite));
      EXPECT_FALSE(d.Ended());
      EXPECT_EQ(U8(d.GetText(wid::kAddress)), "新地址");  // the input survives a failure
      result = 0;
      ASSERT_TRUE(d.Click(wid::kWrite));
      EXPECT_FALSE(d.Ended());
    }));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"写卡失败：卡片无响应", "写卡成功!"}));
    std::vector<Call> writes;
    for (const Call& call : readerdouble::Calls())
      if (call.entry == c.entry) writes.push_back(call);
    ASSERT_EQ(writes.size(), 2u);
    const Call& w = writes.back();
    // Three fixed leading arguments ("XM", site, empty) and the error buffer are added to the
    // mode's own fields, so there are four more than in the case.
    ASSERT_EQ(w.args.size(), c.args.size() + 4);
    EXPECT_EQ(w.args[0].text, "XM");
    // The change mode sends the site read from the card ("0599"). The other modes send the
    // dialog's sample site "0507".
    EXPECT_EQ(w.args[1].text, c.opener == id::kModifyFormalCard ? "0599" : "0507");
    EXPECT_EQ(w.args[2].text, "");
    for (size_t i = 0; i < c.args.size(); ++i) EXPECT_EQ(U8(w.args[i + 3].text), c.args[i]) << w.args[i + 3].name;
    EXPECT_EQ(w.args.back().name, "error");
    // The error buffer is passed with its full 1024-byte width.
    EXPECT_EQ(w.args.back().width, 1024u);
  }
}

// The write fails with -1 and sets no error text. The message is then empty, not the earlier
// reason, and the earlier warning is cleared as well.
TEST_F(WriteTempDialog, AFailedWriteThatLeavesNoReasonShowsNoStaleText) {
  readerdouble::On("rdx_writeopentemp", [](const Call&) { return -1; });
  std::snprintf(readerdemo::TheCardResult().error, 1024, "%s", "earlier reason");
  std::snprintf(readerdemo::TheCardResult().warning, 1024, "%s", "earlier warning");
  EXPECT_TRUE(InDialog(id::kInitTempCard, [](ui::HeadlessHost& d) { d.Click(wid::kWrite); }));
  EXPECT_EQ(Messages(), std::vector<std::string>{""});
  EXPECT_EQ(readerdemo::TheCardResult().warning[0], '\0');
}

// With "no_rdxclient" none of the card entries exist. Nothing is called; each operation is refused
// with the missing-entry message instead.
TEST_F(WriteTempDialog, MissingLegacyEntriesAreNeverCalled) {
  const std::vector<std::string> bindingMessages{"动态库加载失败!缺少动态库RDXClient.dll。",
                                                 "动态库版本错误！动态库RDXClient.dll。"};
  ShowOpen(readerdemo::kScannerReaderClass, "no_rdxclient");
  // The formal check refuses before anything opens.
  EXPECT_FALSE(InDialog(id::kInitFormalCard, [](ui::HeadlessHost&) {}));
  EXPECT_EQ(Messages(), std::vector<std::string>{kMissingEntry});
  // The change mode cannot read the card: it closes.
  host->ClearMessages();
  // The change mode shows the two binding messages first and then the missing-entry message, and
  // it closes.
  EXPECT_FALSE(InDialog(id::kModifyFormalCard, [](ui::HeadlessHost&) {}));
  auto expected = bindingMessages;
  expected.push_back(kMissingEntry);
  EXPECT_EQ(Messages(), expected);
  // The temporary card opens; its write is refused.
  host->ClearMessages();
  // The temporary card needs no card read, so it opens; its write reports the same three messages.
  EXPECT_TRUE(InDialog(id::kInitTempCard, [](ui::HeadlessHost& d) { d.Click(wid::kWrite); }));
  EXPECT_EQ(Messages(), expected);
  EXPECT_TRUE(readerdouble::Calls().empty());

  // Only the change entry missing: the card is read, the write is refused.
  ShowOpen(readerdemo::kScannerReaderClass, "rdxclient_incomplete");
  CardReadAnswers();
  EXPECT_TRUE(InDialog(id::kModifyFormalCard, [](ui::HeadlessHost& d) { d.Click(wid::kWrite); }));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"动态库版本错误！动态库RDXClient.dll。", kMissingEntry}));
  EXPECT_EQ(readerdouble::CalledEntries(), std::vector<std::string>{"rdx_readopencardinfo"});
}

}  // namespace
