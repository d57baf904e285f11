// The 4442 and 4428 memory-card dialogs, opened from the main dialog and driven inside
// their modal run, against the test doubles.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/reader_demo_app.h"
#include "maintenance/dialog_4442.h"
#include "tests/support/dialog_fixture.h"

namespace {

using readerdouble::Call;
using testsupport::G8;
using testsupport::U8;
namespace id = readerdemo::id;
namespace mid = readerdemo::memory_card_id;

// What differs between the two dialogs, as the tests see it.
struct Card {
  const char* name;
  int opener;
  const char* suffix;  // of the entry names: "4442" or "4428"
  int shownBytes;      // bytes shown after a read
  size_t readWidth;    // read buffer handed to the library
  size_t maxWriteBytes;
};
const Card k4442{"4442", id::kOperate4442, "4442", 256, 256, 512};
const Card k4428{"4428", id::kOperate4428, "4428", 1024, 1025, 1024};

std::string Entry(const Card& card, const std::string& what) {
  return "rdx_" + what + "opencard" + card.suffix + "_local";
}

class MemoryCard : public testsupport::DialogFixture {
 protected:
  void SetUp() override { ShowOpen(); }



  // Opens the card's dialog from the main dialog and runs `script` inside it; callers
  // assert the result, so that a script that found no dialog ends the test.
  [[nodiscard]] bool InDialog(const Card& card, const std::function<void(ui::HeadlessHost&)>& script) {
    bool ran = false;
    host->QueueModal([&](ui::HeadlessHost& child) {
      ran = true;
      script(child);
    });
    return host->Click(card.opener) && ran;
  }

  // The calls of one entry, in order.
  static std::vector<Call> CallsOf(const std::string& entry) {
    std::vector<Call> out;
    for (const Call& c : readerdouble::Calls())
      if (c.entry == entry) out.push_back(c);
    return out;
  }
};

TEST_F(MemoryCard, FreshOpeningHasGuardedButtonsDisabledAndEmptyTwoCharacterPasswordEdits) {
  for (const Card& card : {k4442, k4428}) {
    SCOPED_TRACE(card.name);
    readerdouble::On(Entry(card, "checkpassword"), [](const Call&) { return 0; });
    // The first opening unlocks both guarded buttons; the next starts over.
    for (int opening = 0; opening < 2; ++opening) {
      ASSERT_TRUE(InDialog(card, [&](ui::HeadlessHost& d) {
        EXPECT_EQ(d.dialog().Template().caption, std::string("澄鹭读卡器---操作") + card.name + "卡");
        EXPECT_FALSE(d.IsEnabled(mid::kChangePassword));
        EXPECT_FALSE(d.IsEnabled(mid::kWriteData));
        for (int button : {mid::kVerify, mid::kErrorCount, mid::kReadData}) EXPECT_TRUE(d.IsEnabled(button));
        for (int edit : {mid::kOldPassword1, mid::kOldPassword2, mid::kOldPassword3, mid::kNewPassword1,
                         mid::kNewPassword2, mid::kNewPassword3}) {
          EXPECT_EQ(d.GetText(edit), "");
          EXPECT_EQ(d.Control(edit).limit, 2);
        }
        for (int edit : {mid::kAddress, mid::kLength, mid::kData}) EXPECT_EQ(d.GetText(edit), "");
        d.Type(mid::kOldPassword1, "ABC");
        EXPECT_EQ(d.GetText(mid::kOldPassword1), "AB");
        ASSERT_TRUE(d.Click(mid::kVerify));
        EXPECT_TRUE(d.IsEnabled(mid::kChangePassword));
        EXPECT_TRUE(d.IsEnabled(mid::kWriteData));
      }));
    }
  }
}

TEST_F(MemoryCard, EachOpeningBindsTheMaintenanceTableAgainWithItsMessages) {
  ShowOpen(readerdemo::kScannerReaderClass, "no_rdxclient");
  const std::vector<std::string> bindingMessages{"动态库加载失败!缺少动态库RDXClient.dll。",
                                                 "动态库版本错误！动态库RDXClient.dll。"};
  for (const Card& card : {k4442, k4442, k4428}) {
    host->ClearMessages();
    ASSERT_TRUE(InDialog(card, [](ui::HeadlessHost&) {}));
    EXPECT_EQ(Messages(), bindingMessages);
  }
}

TEST_F(MemoryCard, GuardedButtonsFollowTheEnablingTable) {
  enum Action { kVerifyOk, kVerifyFail, kChange, kWrite };
  struct Step {
    Action action;
    bool change;  // 1025 afterwards
    bool write;   // 1027 afterwards
  };
  // Walks every cell of the table, starting from a fresh opening (off / off).
  const Step steps[] = {
      {kVerifyFail, false, false},  // off/off, verify fails
      {kVerifyOk, true, true},      // off/off, verify succeeds
      {kVerifyOk, true, true},      // on/on, verify succeeds
      {kVerifyFail, true, true},    // on/on, verify fails
      {kChange, false, true},       // on/on, change
      {kVerifyFail, false, true},   // off/on, verify fails
      {kVerifyOk, true, true},      // off/on, verify succeeds
      {kWrite, true, false},        // on/on, write
      {kVerifyFail, true, false},   // on/off, verify fails
      {kVerifyOk, true, true},      // on/off, verify succeeds
      {kWrite, true, false},        // on/on, write
      {kChange, false, false},      // on/off, change
      {kVerifyOk, true, true},
      {kChange, false, true},
      {kWrite, false, false},  // off/on, write
  };
  int result = 0;
  for (const char* what : {"checkpassword", "changepassword", "write"})
    readerdouble::On(Entry(k4442, what), [&result](const Call& c) {
      c.SetOut("message", G8("卡片拒绝"));
      return result;
    });
  ASSERT_TRUE(InDialog(k4442, [&](ui::HeadlessHost& d) {
    int n = 0;
    for (const Step& step : steps) {
      SCOPED_TRACE(n++);
      const int button = step.action == kChange  ? mid::kChangePassword
                         : step.action == kWrite ? mid::kWriteData
                                                 : mid::kVerify;
      // Change and write move the buttons whatever their result: alternate it.
      result = step.action == kVerifyFail ? 1 : step.action == kVerifyOk ? 0 : (n % 2 == 0 ? 0 : 7);
      d.ClearMessages();
      ASSERT_TRUE(d.Click(button));
      EXPECT_EQ(d.MessagesUtf8().size(), 1u);
      EXPECT_EQ(d.IsEnabled(mid::kChangePassword), step.change);
      EXPECT_EQ(d.IsEnabled(mid::kWriteData), step.write);
      // A disabled guarded button cannot be pressed.
      if (!step.change) {
        EXPECT_FALSE(d.Click(mid::kChangePassword));
      }
      if (!step.write) {
        EXPECT_FALSE(d.Click(mid::kWriteData));
      }
    }
  }));
}

TEST_F(MemoryCard, OutcomesAreShownInTheirOwnWords) {
  readerdouble::On(Entry(k4442, "checkpassword"), [](const Call&) { return 0; });
  readerdouble::On(Entry(k4442, "changepassword"), [](const Call& c) {
    c.SetOut("message", G8("旧密码错误"));
    return -2;
  });
  int count = 0;
  readerdouble::On(Entry(k4442, "errorcount"), [&count](const Call& c) {
    c.SetInt("count", count);
    if (count < 0) c.SetOut("message", G8("读取失败"));
    return count < 0 ? -1 : 0;
  });
  readerdouble::On(Entry(k4442, "write"), [](const Call&) { return 0; });
  ASSERT_TRUE(InDialog(k4442, [&](ui::HeadlessHost& d) {
    d.Click(mid::kVerify);
    d.Click(mid::kChangePassword);
    d.Click(mid::kWriteData);
    // Counts are shown as the bare number, however many digits it has.
    for (int value : {3, 0, 12345, -1}) {
      count = value;
      d.Click(mid::kErrorCount);
    }
  }));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"校验成功！", "旧密码错误", "写卡成功！", "3", "0", "12345",
                                                  "读取失败"}));
}

TEST(HexConversion, HexToBytesDecodesThreePasswordBytes) {
  struct Case {
    const char* text;
    std::string bytes;  // the first three bytes
  };
  const Case cases[] = {
      {"123456", "\x12\x34\x56"},
      {"abcdef", "\xAB\xCD\xEF"},                       // lower case
      {"123", std::string("\x12\x03\x03", 3)},          // three single digits joined
      {"", std::string(3, '\0')},                       // empty edits
      {"zz1234", std::string("\x00\x12\x34", 3)},       // no number at the start: 0
      {"12zz56", "\x12\x12\x56"},                       // no number: the byte before
      {"12 3zz", std::string("\x12\x03\x03", 3)},       // white space before a number
      {"1", std::string("\x01\x01\x01", 3)},            // the text ends early
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // An exactly sized copy, so that a read past the end shows under AddressSanitizer.
    const size_t n = std::char_traits<char>::length(c.text) + 1;
    auto text = std::make_unique<char[]>(n);
    std::copy_n(c.text, n, text.get());
    std::unique_ptr<unsigned char[]> bytes(readerdemo::ReaderDemoDlg::HexToBytes(text.get(), 6));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.get()), 7), c.bytes + std::string(4, '\0'));
  }
}

TEST(HexConversion, BytesToHexAppendsUpperCasePairs) {
  char out[16] = "AB";
  const unsigned char data[] = {0x01, 0xFE, 0x00, 0x7A};
  readerdemo::ReaderDemoDlg::BytesToHex(data, out, 4);
  EXPECT_STREQ(out, "AB01FE007A");
}

TEST_F(MemoryCard, PasswordEditsAreJoinedInOrderIntoSevenByteBuffers) {
  ASSERT_TRUE(InDialog(k4428, [](ui::HeadlessHost& d) {
    d.Type(mid::kOldPassword1, "1");
    d.Type(mid::kOldPassword2, "2");
    d.Type(mid::kOldPassword3, "3");
    d.Type(mid::kNewPassword1, "a1");
    d.Type(mid::kNewPassword2, "B2");
    d.Type(mid::kNewPassword3, "c3");
    d.Click(mid::kVerify);
    d.Click(mid::kChangePassword);
  }));
  const std::string oldBytes("\x12\x03\x03\0\0\0\0", 7);
  ASSERT_EQ(readerdouble::CalledEntries(),
            (std::vector<std::string>{Entry(k4428, "checkpassword"), Entry(k4428, "changepassword")}));
  EXPECT_EQ(readerdouble::Calls()[0]["password"].text, oldBytes);
  EXPECT_EQ(LastCall()["oldPassword"].text, oldBytes);
  EXPECT_EQ(LastCall()["newPassword"].text, std::string("\xA1\xB2\xC3\0\0\0\0", 7));
}

TEST_F(MemoryCard, ReadSendsDecimalFieldsAndShowsTheWholeBuffer) {
  for (const Card& card : {k4442, k4428}) {
    SCOPED_TRACE(card.name);
    readerdouble::Reset();
    host->ClearMessages();
    readerdouble::On(Entry(card, "read"), [](const Call& c) {
      c.SetBytes("data", "\x01\x02\xA0\xFF");
      return 0;
    });
    ASSERT_TRUE(InDialog(card, [](ui::HeadlessHost& d) {
      d.Type(mid::kAddress, "abc");
      d.Type(mid::kLength, "4");
      d.Click(mid::kReadData);
      d.Type(mid::kAddress, " 12x");
      d.Type(mid::kLength, "-0");
      d.Click(mid::kReadData);
    }));
    const std::vector<Call> calls = CallsOf(Entry(card, "read"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["address"].value, 0);
    EXPECT_EQ(calls[0]["length"].value, 4);
    EXPECT_EQ(calls[0]["data"].width, card.readWidth);
    EXPECT_EQ(calls[1]["address"].value, 12);
    EXPECT_EQ(calls[1]["length"].value, 0);
    const std::string shown = "0102A0FF" + std::string(2 * (card.shownBytes - 4), '0');
    EXPECT_EQ(Messages(), (std::vector<std::string>{shown, shown}));
  }
}

TEST_F(MemoryCard, ReadLengthsBeyondTheBufferAreRefusedWithoutACall) {
  for (const Card& card : {k4442, k4428}) {
    SCOPED_TRACE(card.name);
    readerdouble::Reset();
    readerdouble::FillOutputs(true);  // the library fills every byte it may
    host->ClearMessages();
    ASSERT_TRUE(InDialog(card, [&](ui::HeadlessHost& d) {
      for (const std::string& length : {std::to_string(card.shownBytes + 1), std::string("-1"), std::string("99999999999")}) {
        d.Type(mid::kLength, length);
        d.Click(mid::kReadData);
      }
      EXPECT_TRUE(readerdouble::Calls().empty());
      // The longest read that fits goes out.
      d.Type(mid::kLength, std::to_string(card.shownBytes));
      d.Click(mid::kReadData);
      EXPECT_EQ(readerdouble::Calls().size(), 1u);
    }));
    const std::string refusal = "读取长度无效：应在0到" + std::to_string(card.shownBytes) + "字节之间，未读卡。";
    std::string filled;
    for (int i = 0; i < card.shownBytes; ++i) filled += "AB";
    EXPECT_EQ(Messages(), (std::vector<std::string>{refusal, refusal, refusal, filled}));
  }
}

TEST_F(MemoryCard, AFailedReadShowsTheLibraryTextOnly) {
  readerdouble::On(Entry(k4442, "read"), [](const Call& c) {
    c.SetBytes("data", "\x01");
    c.SetOut("message", G8("地址越界"));
    return 5;
  });
  ASSERT_TRUE(InDialog(k4442, [](ui::HeadlessHost& d) { d.Click(mid::kReadData); }));
  EXPECT_EQ(Messages(), std::vector<std::string>{"地址越界"});
}

TEST_F(MemoryCard, WriteSendsTheHexOfTheTypedGbkBytesWithTheTypedLength) {
  struct Case {
    const char* address;
    const char* length;
    std::string text;  // UTF-8
    const char* hex;
    int sentAddress;
    int sentLength;
  };
  const Case cases[] = {
      {"0", "2", "12", "3132", 0, 2},
      {"5", "7", "", "", 5, 7},  // empty text: empty hex, address and length as typed
      {"16", "1", "中文A", "D6D0CEC441", 16, 1},
      {"x", " 40", "AB\r\n", "41420D0A", 0, 40},
  };
  readerdouble::On(Entry(k4428, "checkpassword"), [](const Call&) { return 0; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(InDialog(k4428, [&](ui::HeadlessHost& d) {
      d.Click(mid::kVerify);
      d.Type(mid::kAddress, c.address);
      d.Type(mid::kLength, c.length);
      d.Type(mid::kData, G8(c.text));
      ASSERT_TRUE(d.Click(mid::kWriteData));
    }));
    ASSERT_EQ(LastCall().entry, Entry(k4428, "write"));
    EXPECT_EQ(LastCall()["hex"].text, c.hex);
    EXPECT_EQ(LastCall()["address"].value, c.sentAddress);
    EXPECT_EQ(LastCall()["length"].value, c.sentLength);
  }
}

TEST_F(MemoryCard, DataTextsBeyondTheWriteBufferAreRefusedWithoutACall) {
  for (const Card& card : {k4442, k4428}) {
    SCOPED_TRACE(card.name);
    readerdouble::Reset();
    readerdouble::On(Entry(card, "checkpassword"), [](const Call&) { return 0; });
    host->ClearMessages();
    ASSERT_TRUE(InDialog(card, [&](ui::HeadlessHost& d) {
      d.Click(mid::kVerify);
      // One byte too many, counted in GBK bytes: a Chinese character is two.
      d.Type(mid::kData, std::string(card.maxWriteBytes - 1, 'A') + G8("中"));
      d.Click(mid::kWriteData);
      EXPECT_TRUE(d.IsEnabled(mid::kWriteData));  // nothing was sent: the operator may shorten it
      d.Type(mid::kData, std::string(card.maxWriteBytes, 'A'));
      d.Click(mid::kWriteData);
    }));
    const std::vector<Call> writes = CallsOf(Entry(card, "write"));
    ASSERT_EQ(writes.size(), 1u);
    std::string allA;
    for (size_t i = 0; i < card.maxWriteBytes; ++i) allA += "41";
    EXPECT_EQ(writes[0]["hex"].text, allA);
    ASSERT_EQ(Messages().size(), 3u);
    EXPECT_EQ(Messages()[1], "写入数据过长：最多" + std::to_string(card.maxWriteBytes) + "字节，输入了" +
                                 std::to_string(card.maxWriteBytes + 1) + "字节，未写卡。");
  }
}

TEST_F(MemoryCard, AnEntryThatDidNotBindIsNotCalled) {
  // The entries are required by the binding; a table that lacks one anyway is refused
  // button by button.
  readerdemo::Dialog_4442 dlg;
  ui::HeadlessHost d(dlg);
  d.Init();
  readerdemo::ReaderApi& api = readerdemo::TheApp().MaintenanceApi().api;
  api.rdx_checkpasswordopencard4442_local = nullptr;
  api.rdx_errorcountopencard4442_local = nullptr;
  api.rdx_readopencard4442_local = nullptr;
  readerdouble::Reset();
  host->ClearMessages();
  for (int button : {mid::kVerify, mid::kErrorCount, mid::kReadData}) ASSERT_TRUE(d.Click(button));
  EXPECT_TRUE(readerdouble::Calls().empty());
  EXPECT_EQ(Messages(), std::vector<std::string>(3, "读卡器动态库未提供此功能，操作未执行。"));
}

}  // namespace
