// The PIN pad steps, the completion notice, the old medical-insurance pad, the pharmacy
// pad, and which of their buttons the reader class enables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/dialog_fixture.h"

namespace {

using readerdouble::Call;
using testsupport::G8;
namespace id = readerdemo::id;

class PinPad : public testsupport::DialogFixture {
 protected:
  // Each test starts with the dialog open on the reader double.
  void SetUp() override { ShowOpen(); }
  // Forgets earlier calls, messages and behaviours before the next press.
  void Fresh() {
    // Clears recorded calls and installed behaviours, so each case sees only its own call and its
    // own behaviour.
    readerdouble::Reset();
    host->ClearMessages();
  }
};

TEST_F(PinPad, EachKeyEntryStepPassesTheSameArgumentsAndShowsDataAndError) {
  struct Step {
    int button;
    const char* entry;
  };
  const Step steps[] = {{id::kPinInput, "rdx_KeyBoard_InputKey"},
                        {id::kPinInputAgain, "rdx_KeyBoard_InputKeyAgain"},
                        {id::kPinInputOld, "rdx_KeyBoard_InputOldKey"},
                        {id::kPinInputNew, "rdx_KeyBoard_InputNewKey"},
                        {id::kPinInputNewAgain, "rdx_KeyBoard_InputKeyAgain2"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.entry);
    // An entry, then a time-out: the data line stays, empty, above the library's text.
    for (int result : {0, -2}) {
      Fresh();
      // The behaviour always sets length to 6, but it writes the data only on success and the
      // error only on failure.
      readerdouble::On(step.entry, [result](const Call& call) {
        if (result == 0) call.SetOut("data", "123456");
        call.SetInt("length", 6);
        if (result != 0) call.SetOut("error", G8("输入超时"));
        return result;
      });
      ASSERT_TRUE(host->Click(step.button));
      // Each button calls exactly one entry and nothing else.
      ASSERT_EQ(readerdouble::CalledEntries(), std::vector<std::string>{step.entry});
      const Call& call = LastCall();
      EXPECT_EQ(call["timeoutSeconds"].value, 10);
      EXPECT_EQ(call["mode"].value, 7);
      EXPECT_EQ(call["data"].width, 100u);
      EXPECT_FALSE(call["length"].null);
      EXPECT_EQ(call["length"].value, 0);  // zeroed before the call
      EXPECT_EQ(call["error"].width, 1024u);
      // On failure the data line is empty even though length was set to 6, so the shown data comes
      // from the buffer and not from the length.
      EXPECT_EQ(Messages().back(), result == 0 ? "输入数据：123456\n错误信息：" : "输入数据：\n错误信息：输入超时");
    }
  }
}

TEST_F(PinPad, CompletionNoticeSpeaksOnlyOnFailure) {
  readerdouble::On("rdx_KeyBoard_ModifySucess", [](const Call& call) {
    call.SetOut("info", G8("修改成功"));
    return 0;
  });
  // The notice returns 0 while carrying text, so success stays silent even when info is not empty.
  ASSERT_TRUE(host->Click(id::kPinModifyDone));
  EXPECT_EQ(LastCall()["info"].width, 1024u);
  EXPECT_TRUE(Messages().empty());

  readerdouble::On("rdx_KeyBoard_ModifySucess", [](const Call& call) {
    call.SetOut("info", G8("两次输入的新密码不一致"));
    return 4;
  });
  ASSERT_TRUE(host->Click(id::kPinModifyDone));
  EXPECT_EQ(Messages(), std::vector<std::string>{"信息提示：两次输入的新密码不一致"});
}

TEST_F(PinPad, LegacyPadShowsThePinOrTheErrorAlone) {
  // The region comes from a dialog member and the site from a typed control; both reach the call
  // as text.
  dialog->regionCode = "3509";
  host->Type(id::kSiteNo, "0101");
  for (int result : {0, 7}) {
    SCOPED_TRACE(result);
    Fresh();
    // Output buffers start out prefilled, so the message shown must come from what the behaviour
    // wrote.
    readerdouble::FillOutputs(true);
    readerdouble::On("rdx_readopenpinpad_local", [result](const Call& call) {
      call.SetOut("pin", "246810");
      call.SetOut("text", G8("第二段文字"));
      call.SetOut("error", G8("键盘未连接"));
      return result;
    });
    ASSERT_TRUE(host->Click(id::kLegacyInsurancePinPad));
    const Call& call = LastCall();
    EXPECT_EQ(call["region"].text, "3509");
    EXPECT_EQ(call["site"].text, "0101");
    EXPECT_EQ(call["extra"].text, "");
    EXPECT_FALSE(call["extra"].null);
    EXPECT_EQ(call["length"].value, 6);
    EXPECT_EQ(call["pin"].width, 10u);
    EXPECT_EQ(call["text"].width, 1024u);
    EXPECT_EQ(call["error"].width, 1024u);
    // The second text is never shown; the message is the PIN on success, otherwise the error
    // alone.
    EXPECT_EQ(Messages(), std::vector<std::string>{result == 0 ? "246810" : "键盘未连接"});
  }
}

TEST_F(PinPad, LegacyPinLeftWithoutTerminatorIsReadNoFurtherThanItsBuffer) {
  readerdouble::On("rdx_readopenpinpad_local", [](const Call& call) {
    // All ten bytes of the PIN buffer are filled with no terminator; the expected ten nines show
    // the read stops at the buffer's width.
    std::memset(call["pin"].pointer, '9', call["pin"].width);
    return 0;
  });
  ASSERT_TRUE(host->Click(id::kLegacyInsurancePinPad));
  EXPECT_EQ(Messages(), std::vector<std::string>{"9999999999"});
}

TEST_F(PinPad, PharmacyPadCollectsTheInputEvenWhenStartingItFails) {
  struct Case {
    int begin;
    int input;
    const char* shown;
  };
  // A failed KB_BeginInput does not stop the input, and only the return value of
  // KB_GetExtendedInput is shown.
  const Case cases[] = {{0, 0, "返回值：0\n密码：135790\n提示：请输入密码"},
                        {-1, 0, "返回值：0\n密码：135790\n提示：请输入密码"},
                        {0, -9, "返回值：-9\n密码：135790\n提示：请输入密码"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Fresh();
    readerdouble::FillOutputs(true);
    readerdouble::On("KB_BeginInput", [&c](const Call&) { return c.begin; });
    readerdouble::On("KB_GetExtendedInput", [&c](const Call& call) {
      call.SetOut("pin", "135790");
      call.SetOut("prompt", G8("请输入密码"));
      return c.input;
    });
    ASSERT_TRUE(host->Click(id::kPharmacyPinPad));
    ASSERT_EQ(readerdouble::CalledEntries(), (std::vector<std::string>{"KB_BeginInput", "KB_GetExtendedInput"}));
    // Calls()[0] is KB_BeginInput, which is given the PIN length of 6.
    EXPECT_EQ(readerdouble::Calls()[0]["length"].value, 6);
    EXPECT_EQ(LastCall()["pin"].width, 100u);
    EXPECT_EQ(LastCall()["prompt"].width, 100u);
    EXPECT_EQ(Messages(), std::vector<std::string>{c.shown});
  }
}

// 1040 and the two complete pads work on every reader; the follow-up steps only on the
// reader with the scanner and keypad module (judged by the low 16 bits of its class).
TEST_F(PinPad, FollowUpStepsNeedTheScannerReaderClass) {
  struct Case {
    int readerClass;
    bool steps;
  };
  // 0x7FFF3231 shows that the high bits are ignored, and 0x3132 shows that the byte order of the
  // low 16 bits matters.
  for (const Case& c : {Case{0x3231, true}, Case{0x7FFF3231, true}, Case{0x3131, false}, Case{0, false},
                        Case{0x3132, false}}) {
    SCOPED_TRACE(c.readerClass);
    // The fixture dialog was opened with the default class, so it is torn down and opened again
    // with the class of each case.
    TearDown();
    ShowOpen(c.readerClass);
    for (int button : {id::kPinInput, id::kLegacyInsurancePinPad, id::kPharmacyPinPad})
      EXPECT_TRUE(host->IsEnabled(button)) << button;
    for (int button : {id::kPinInputAgain, id::kPinInputOld, id::kPinInputNew, id::kPinInputNewAgain,
                       id::kPinModifyDone})
      EXPECT_EQ(host->IsEnabled(button), c.steps) << button;
  }
}

}  // namespace
