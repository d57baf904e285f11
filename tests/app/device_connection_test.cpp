// Opening and closing the reader for the chosen region, and the region-code query.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "simreader/sim/core.h"
#include "tests/support/dialog_fixture.h"

namespace {

using readerdouble::Call;
using testsupport::G8;
using testsupport::U8;
namespace id = readerdemo::id;

// Controls that only an open reader enables (whatever its class).
const int kOperationControls[] = {id::kReadCardNo, id::kReadCardInfo, id::kRegionCode, id::kOperate4442,
                                  id::kReadIdDocument, id::kPinInput, id::kReadIdDocumentLegacy,
                                  id::kVersionCheck};

// Fixture helpers read the open/close caption, the enabled state of controls and the reader
// double's call log, so each test can assert the whole visible state after a press.
class DeviceConnection : public testsupport::DialogFixture {
 protected:
  // The caption is converted with U8, so the expectations can be written as UTF-8 literals.
  std::string ButtonText() const { return U8(host->GetText(id::kOpenClose)); }
  bool Enabled(int control) const { return host->IsEnabled(control); }
  // Keeps only the log entries with the given entry name, in the order they were called.
  std::vector<const Call*> CallsOf(const std::string& entry) const {
    std::vector<const Call*> out;
    for (const Call& c : readerdouble::Calls())
      if (c.entry == entry) out.push_back(&c);
    return out;
  }
  // The region passed to the last open.
  std::string OpenedRegion() const {
    // A sentinel text tells "never opened" apart from an open with an empty region, which the
    // no-selection test depends on.
    const auto opens = CallsOf("rdx_opendevice");
    return opens.empty() ? std::string("<no open>") : opens.back()->operator[]("region").text;
  }
  // In the closed state the button shows the open caption, the region combo can be changed and
  // every operation control is disabled. Each control id is streamed into its failure so a broken
  // control is named.
  void ExpectClosedState() const {
    EXPECT_EQ(ButtonText(), "打开设备");
    EXPECT_TRUE(Enabled(id::kOpenClose));
    EXPECT_TRUE(Enabled(id::kRegion));
    for (int control : kOperationControls) EXPECT_FALSE(Enabled(control)) << control;
  }
  // The open state is the mirror image: the region combo is locked while the reader is open, so a
  // new region only takes effect on the next open.
  void ExpectOpenState() const {
    EXPECT_EQ(ButtonText(), "关闭设备");
    EXPECT_TRUE(Enabled(id::kOpenClose));
    EXPECT_FALSE(Enabled(id::kRegion));
    for (int control : kOperationControls) EXPECT_TRUE(Enabled(control)) << control;
  }
};

// Walks every region item. The combo must hold exactly these eleven codes, and each item's text
// must start with its code followed by "---". Selecting an item and opening must pass that code to
// rdx_opendevice and store it in regionCode.
TEST_F(DeviceConnection, EachRegionItemOpensWithItsCode) {
  const char* codes[] = {"3500", "3501", "3502", "3503", "3504", "350481", "3505", "3506", "3507", "3508", "3509"};
  Show();
  ASSERT_EQ(host->Control(id::kRegion).items.size(), std::size(codes));
  for (int index = 0; index < static_cast<int>(std::size(codes)); ++index) {
    SCOPED_TRACE(index);
    // The item shows the code it stands for.
    EXPECT_EQ(host->Control(id::kRegion).items[static_cast<size_t>(index)].rfind(std::string(codes[index]) + "---", 0), 0u);
    host->SelectComboItem(id::kRegion, index);
    // The call log is cleared for each item, so exactly one open is expected per iteration.
    readerdouble::Reset();
    ASSERT_TRUE(host->Click(id::kOpenClose));
    ASSERT_EQ(CallsOf("rdx_opendevice").size(), 1u);
    const Call& open = *CallsOf("rdx_opendevice").front();
    // The three numeric open arguments are the same for every region; only the region text varies.
    EXPECT_EQ(open["a"].value, 10);
    EXPECT_EQ(open["b"].value, 9);
    EXPECT_EQ(open["c"].value, 3);
    EXPECT_EQ(open["region"].text, codes[index]);
    EXPECT_EQ(dialog->regionCode, codes[index]);
    ExpectOpenState();
    // A second press on the same button closes the reader and returns the controls to the closed
    // state before the next item is chosen.
    ASSERT_TRUE(host->Click(id::kOpenClose));
    EXPECT_EQ(CallsOf("rdx_closedevice").size(), 1u);
    ExpectClosedState();
  }
  // Checked once after the loop: no open or close of any item produced a message.
  EXPECT_TRUE(Messages().empty());
}

// Without any user selection, the combo's initial item is used. regionCode stays empty until the
// first open copies a code into it.
TEST_F(DeviceConnection, InitialSelectionOpensXiamen) {
  Show();
  ExpectClosedState();
  EXPECT_EQ(dialog->regionCode, "");
  host->Click(id::kOpenClose);
  // "3502" is the third entry of the code list in the first test, so the initial selection is
  // index 2.
  EXPECT_EQ(OpenedRegion(), "3502");
  ExpectOpenState();
}

// With the selection cleared, typed combo text is never parsed. The open reuses the code held from
// the last open, which is empty before any open has happened.
TEST_F(DeviceConnection, WithoutSelectionThePreviousCodeIsUsedNeverTheText) {
  Show();
  // Index -1 clears the selection, so the typed text is not backed by any item.
  host->SelectComboItem(id::kRegion, -1);
  host->Type(id::kRegion, "3509");
  host->Click(id::kOpenClose);
  EXPECT_EQ(OpenedRegion(), "");  // nothing chosen yet: empty
  EXPECT_EQ(dialog->regionCode, "");
  // Closes again so the next selection is made while the reader is closed.
  host->Click(id::kOpenClose);

  // Item 5 is "350481" in the code list. Opening and then closing with it leaves that code in
  // regionCode.
  host->SelectComboItem(id::kRegion, 5);
  host->Click(id::kOpenClose);
  host->Click(id::kOpenClose);
  host->SelectComboItem(id::kRegion, -1);
  // Even text that reads like another item's label does not count; the held code 350481 is reused.
  host->Type(id::kRegion, G8("3501---福州"));
  host->Click(id::kOpenClose);
  EXPECT_EQ(OpenedRegion(), "350481");
  EXPECT_EQ(dialog->regionCode, "350481");
  ExpectOpenState();
}

// A negative result from rdx_opendevice shows both library output texts in one message, each
// behind its own label, and leaves the dialog closed.
TEST_F(DeviceConnection, RefusedOpenShowsTheTextsAndStaysClosed) {
  Show();
  readerdouble::On("rdx_opendevice", [](const Call& c) {
    c.SetOut("warning", G8("读卡器未连接"));
    c.SetOut("error", G8("打开端口失败"));
    return -3;
  });
  host->Click(id::kOpenClose);
  // The warning part comes first, and the two labelled parts are joined by "\n".
  EXPECT_EQ(Messages(), std::vector<std::string>{"警告信息：读卡器未连接\n错误信息：打开端口失败"});
  ExpectClosedState();
}

// Even a positive close result counts as refused. The empty warning still produces its labelled
// line, and the dialog stays open.
TEST_F(DeviceConnection, RefusedCloseShowsTheTextsAndStaysOpen) {
  ShowOpen();
  readerdouble::On("rdx_closedevice", [](const Call& c) {
    c.SetOut("error", G8("设备忙"));
    return 1;
  });
  host->Click(id::kOpenClose);
  EXPECT_EQ(Messages(), std::vector<std::string>{"警告信息：\n错误信息：设备忙"});
  ExpectOpenState();
  // Still open: the next press closes again.
  readerdouble::On("rdx_closedevice", [](const Call&) { return 0; });
  // Two closes and no open show that the button still acted as close after the refusal.
  host->Click(id::kOpenClose);
  EXPECT_EQ(CallsOf("rdx_closedevice").size(), 2u);
  EXPECT_TRUE(CallsOf("rdx_opendevice").empty());
  ExpectClosedState();
}

// The warning and error buffers keep their contents across calls. A call that writes only the
// error keeps the previous warning, and a call that writes nothing keeps both texts.
TEST_F(DeviceConnection, TextsOfAnEarlierCallStayWhereTheLibraryWritesNothing) {
  Show();
  readerdouble::On("rdx_opendevice", [](const Call& c) {
    c.SetOut("warning", G8("旧警告"));
    c.SetOut("error", G8("旧错误"));
    return -1;
  });
  host->Click(id::kOpenClose);
  readerdouble::On("rdx_opendevice", [](const Call& c) {
    c.SetOut("error", G8("新错误"));
    return -1;
  });
  host->Click(id::kOpenClose);
  // This open succeeds and writes nothing, so it shows no message. The refused close that follows
  // repeats the texts still held from the second open.
  readerdouble::On("rdx_opendevice", [](const Call&) { return 0; });
  host->Click(id::kOpenClose);
  readerdouble::On("rdx_closedevice", [](const Call&) { return -1; });
  host->Click(id::kOpenClose);
  // Three messages appear: the first refused open, then the second refused open with the old
  // warning kept, then the refused close showing the same stored texts.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"警告信息：旧警告\n错误信息：旧错误", "警告信息：旧警告\n错误信息：新错误",
                                                  "警告信息：旧警告\n错误信息：新错误"}));
}

// Closing keeps regionCode; the next open after a new selection replaces it.
TEST_F(DeviceConnection, AfterACloseANewRegionIsUsed) {
  ShowOpen();
  EXPECT_EQ(dialog->regionCode, "3502");
  host->Click(id::kOpenClose);
  ExpectClosedState();
  EXPECT_EQ(dialog->regionCode, "3502");  // kept while closed
  // Item 8 is "3507" in the code list used by the first test.
  host->SelectComboItem(id::kRegion, 8);
  // The log is reset before the open, so OpenedRegion sees only this open.
  readerdouble::Reset();
  host->Click(id::kOpenClose);
  EXPECT_EQ(OpenedRegion(), "3507");
  EXPECT_EQ(dialog->regionCode, "3507");
  ExpectOpenState();
}

// With an empty caption, a press calls no library entry and shows nothing.
TEST_F(DeviceConnection, EmptyButtonTextDoesNothing) {
  Show();
  host->SetText(id::kOpenClose, "");
  readerdouble::Reset();
  host->Click(id::kOpenClose);
  EXPECT_TRUE(readerdouble::Calls().empty());
  EXPECT_TRUE(Messages().empty());
}

// ---- region-code query --------------------------------------------------------------

TEST_F(DeviceConnection, RegionCodeShowsNameAndCode) {
  // Each case gives the bytes the double copies into the code buffer and the exact message the
  // dialog must show.
  struct Case {
    std::string written;  // raw bytes the library puts into the code buffer
    const char* message;
  };
  // Giving length 5 keeps the terminating zero as a fifth byte, and the empty case copies only the
  // zero. Codes without a known name, such as 4331, show an empty region name.
  const Case cases[] = {
      {std::string("3502", 5), "发卡地区：厦门市\r\n地区编码：3502"},
      {std::string("3500", 5), "发卡地区：福建省\r\n地区编码：3500"},
      {std::string("4331", 5), "发卡地区：\r\n地区编码：4331"},
      {std::string("", 1), "发卡地区：\r\n地区编码："},
      // A library that fills the buffer without a terminating zero is read no further.
      {"35021", "发卡地区：\r\n地区编码：35021"},
  };
  // The reader is opened first so that the region-code button is enabled.
  ShowOpen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    host->ClearMessages();
    readerdouble::Reset();
    // The handler captures the current case by reference; it runs only during the click in the
    // same iteration.
    readerdouble::On("rdx_GetCityopen", [&c](const Call& call) {
      // Raw bytes are copied through the buffer pointer the dialog passed, so the test decides
      // whether a terminator is present.
      std::memcpy(call["code"].pointer, c.written.data(), c.written.size());
      return 0;
    });
    host->Click(id::kRegionCode);
    // The query must make exactly one library call and no other.
    ASSERT_EQ(readerdouble::CalledEntries(), std::vector<std::string>{"rdx_GetCityopen"});
    EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
  }
}

// The handler inspects the buffers as the dialog hands them over: the first five bytes of the code
// buffer and the first byte of the error buffer must all be zero.
TEST_F(DeviceConnection, RegionCodeBuffersAreZeroedAndWideEnough) {
  ShowOpen();
  readerdouble::On("rdx_GetCityopen", [](const Call& c) {
    // Zero-filled before the call.
    EXPECT_EQ(std::memcmp(c["code"].pointer, "\0\0\0\0\0", 5), 0);
    EXPECT_EQ(static_cast<const char*>(c["error"].pointer)[0], '\0');
    // SetOut writes a terminated text, so the first message shows 3509 together with its region
    // name.
    c.SetOut("code", "3509");
    return 0;
  });
  host->Click(id::kRegionCode);
  readerdouble::FillOutputs(true);  // the full promised widths, caught by the sanitizer if narrower
  readerdouble::On("rdx_GetCityopen", [](const Call&) { return 0; });
  host->Click(id::kRegionCode);
  // In the second message the code is read as exactly five filler characters, and an unknown code
  // gives an empty name.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"发卡地区：宁德市\r\n地区编码：3509", "发卡地区：\r\n地区编码：xxxxx"}));
}

// A non-zero result shows only the error text, without the labelled name and code lines, even
// though the code buffer was filled. The reader stays open.
TEST_F(DeviceConnection, RefusedRegionCodeShowsTheErrorAlone) {
  ShowOpen();
  readerdouble::On("rdx_GetCityopen", [](const Call& c) {
    c.SetOut("code", "3502");
    c.SetOut("error", G8("卡片未插入"));
    return -2;
  });
  host->Click(id::kRegionCode);
  EXPECT_EQ(Messages(), std::vector<std::string>{"卡片未插入"});
  ExpectOpenState();
}

// With a library that lacks rdx_GetCityopen, the entry pointer is null. Pressing the button calls
// nothing, shows one non-empty notice and leaves the dialog open.
TEST_F(DeviceConnection, RegionCodeWithoutTheEntryCallsNothing) {
  ShowOpen(readerdemo::kScannerReaderClass, "no_optional");
  ASSERT_EQ(dialog->api.rdx_GetCityopen, nullptr);
  host->Click(id::kRegionCode);
  EXPECT_TRUE(readerdouble::Calls().empty());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_FALSE(Messages()[0].empty());
  ExpectOpenState();
}

// ---- against the simulator ----------------------------------------------------------

class DeviceConnectionOnSimulator : public testsupport::DialogFixture {
 protected:
  // The deck text sets the reader class and a region card whose code has six characters, along
  // with the error text used when no card is present.
  void SetUp() override {
    ShowOnSimulator(
        "[reader]\nclass = 0x3231\n"
        "[region_card]\npresent = 1\ncode = 350583\nno_card_error = 请插卡\n");
  }
};

TEST_F(DeviceConnectionOnSimulator, OpenQueryRegionAndClose) {
  // front() is streamed only when the assertion fails, that is, when there is at least one
  // message.
  ASSERT_TRUE(host->MessagesUtf8().empty()) << host->MessagesUtf8().front();
  // Item 6 is "3505"; the simulator records the region it was opened with.
  host->SelectComboItem(id::kRegion, 6);
  ASSERT_TRUE(host->Click(id::kOpenClose));
  EXPECT_TRUE(sim::TheReader().open);
  EXPECT_EQ(sim::TheReader().region, "3505");
  EXPECT_EQ(U8(host->GetText(id::kOpenClose)), "关闭设备");

  // The card's code is cut to four characters by the query.
  ASSERT_TRUE(host->Click(id::kRegionCode));
  // Taking the card out of the deck makes the second query fail and show the deck's no-card text
  // alone.
  sim::TheDeck().Set("region_card", "present", "0");
  host->Click(id::kRegionCode);
  EXPECT_EQ(host->MessagesUtf8(), (std::vector<std::string>{"发卡地区：泉州市\r\n地区编码：3505", "请插卡"}));

  ASSERT_TRUE(host->Click(id::kOpenClose));
  EXPECT_FALSE(sim::TheReader().open);
  EXPECT_EQ(U8(host->GetText(id::kOpenClose)), "打开设备");
  EXPECT_TRUE(host->IsEnabled(id::kRegion));
  // After closing, the region combo is enabled again and the region-code button is disabled.
  EXPECT_FALSE(host->IsEnabled(id::kRegionCode));

  // A refused open from the deck.
  host->ClearMessages();
  // These deck keys make the simulator refuse the open and report both texts. They appear in the
  // same labelled format as with the double.
  sim::TheDeck().Set("reader", "refuse_open", "1");
  sim::TheDeck().Set("reader", "open_warning", "端口被占用");
  sim::TheDeck().Set("reader", "open_error", "无法打开读卡器");
  host->Click(id::kOpenClose);
  EXPECT_EQ(host->MessagesUtf8(), std::vector<std::string>{"警告信息：端口被占用\n错误信息：无法打开读卡器"});
  EXPECT_FALSE(sim::TheReader().open);
  EXPECT_EQ(U8(host->GetText(id::kOpenClose)), "打开设备");
}

}  // namespace
