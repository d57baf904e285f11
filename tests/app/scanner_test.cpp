// The code scanner buttons: one manual scan, the two modes and the automatic interval.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dialog_fixture.h"

namespace {

using readerdouble::Call;
using testsupport::G8;
namespace id = readerdemo::id;

class Scanner : public testsupport::DialogFixture {
 protected:
  // Each test starts with the dialog open on the reader double.
  void SetUp() override { ShowOpen(); }
  void Fresh() {
    readerdouble::Reset();
    host->ClearMessages();
  }
};

TEST_F(Scanner, EachButtonShowsItsSuccessTextOrTheErrorAlone) {
  struct Case {
    int button;
    const char* entry;
    const char* argument;  // the int argument and the value it must carry
    long long value;
    const char* success;
  };
  // The default time field "10" is seconds to the scan and milliseconds to the interval.
  const Case cases[] = {
      {id::kScanOnce, "rdx_ReadECard", "timeoutSeconds", 10, "6901234567892\n第二行"},
      {id::kScanAutoMode, "rdx_SetECardAutoRead", "mode", 1, "设置自动扫码成功，请打开txt获取扫码信息"},
      {id::kScanManualMode, "rdx_SetECardAutoRead", "mode", 0, "恢复成手动扫码模式成功"},
      {id::kScanAutoInterval, "rdx_ECard_AutoReadTime", "intervalMs", 10, "设置自动扫码间隔时间成功！"},
  };
  for (const Case& c : cases) {
    for (int result : {0, 2}) {
      SCOPED_TRACE(std::string(c.entry) + " " + std::to_string(result));
      Fresh();
      // Only rdx_ReadECard gets a code, while every entry gets an error text; on success that
      // error text must not be shown.
      readerdouble::On(c.entry, [result](const Call& call) {
        if (call.entry == "rdx_ReadECard") {
          call.SetOut("code", G8("6901234567892\n第二行"));
          call.SetInt("length", 3);  // not what is shown: the code is shown as text
        }
        call.SetOut("error", G8("扫码模块无响应"));
        return result;
      });
      ASSERT_TRUE(host->Click(c.button));
      ASSERT_EQ(readerdouble::CalledEntries(), std::vector<std::string>{c.entry});
      // With the default time field of 10, this checks that each entry received its own argument.
      EXPECT_EQ(LastCall()[c.argument].value, c.value);
      EXPECT_EQ(LastCall()["error"].width, 1024u);
      EXPECT_EQ(Messages(), std::vector<std::string>{result == 0 ? c.success : "扫码模块无响应"});
    }
  }
}

TEST_F(Scanner, ScanPassesItsBufferSizeAndReadsTheBufferToItsEnd) {
  // With no behaviour installed, the 256-byte code buffer stays full of 'x' with no terminator.
  // The message of 256 'x' shows that the read stops at the buffer's end.
  readerdouble::FillOutputs(true);
  ASSERT_TRUE(host->Click(id::kScanOnce));
  const Call& call = LastCall();
  EXPECT_EQ(call["size"].value, 256);
  EXPECT_EQ(call["code"].width, 256u);
  EXPECT_FALSE(call["length"].null);
  EXPECT_EQ(call["length"].value, 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{std::string(256, 'x')});
}

TEST_F(Scanner, TimeFieldIsReadAsALeadingDecimalNumber) {
  struct Case {
    const char* text;
    long long value;
  };
  // Leading spaces are skipped, trailing letters are ignored, a minus sign is kept, and text with
  // no digits gives 0.
  for (const Case& c : {Case{"", 0}, Case{"abc", 0}, Case{" 25ms", 25}, Case{"-3", -3}, Case{"3000", 3000}}) {
    SCOPED_TRACE(c.text);
    // Fresh resets only the double and the messages, so the typed text survives into the clicks.
    host->Type(id::kScanTime, c.text);
    Fresh();
    ASSERT_TRUE(host->Click(id::kScanOnce));
    ASSERT_TRUE(host->Click(id::kScanAutoInterval));
    ASSERT_EQ(readerdouble::Calls().size(), 2u);
    EXPECT_EQ(readerdouble::Calls()[0]["timeoutSeconds"].value, c.value);
    EXPECT_EQ(readerdouble::Calls()[1]["intervalMs"].value, c.value);
  }
}

TEST_F(Scanner, ButtonsNeedTheScannerReaderClass) {
  const int buttons[] = {id::kScanOnce, id::kScanAutoMode, id::kScanManualMode, id::kScanAutoInterval};
  for (int readerClass : {0x3231, 0x10003231, 0x3132, 0x2131, 0}) {
    SCOPED_TRACE(readerClass);
    TearDown();
    ShowOpen(readerClass);
    // 0x10003231 has the low 16 bits 0x3231, so its buttons are enabled. For the other classes the
    // clicks fail and reach no entry.
    const bool scanner = (readerClass & 0xFFFF) == 0x3231;
    for (int button : buttons) EXPECT_EQ(host->Click(button), scanner) << button;
    // When the buttons are enabled, each of the four buttons makes one call.
    EXPECT_EQ(readerdouble::Calls().size(), scanner ? 4u : 0u);
  }
}

}  // namespace
