// The bank card, stripe, PIN pad, scanner, medical-insurance and PSAM buttons driven as the
// operator would, against the simulated reader and a deck of chosen cards.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/control_ids.h"
#include "app/reader_demo_dlg.h"
#include "platform/gbk.h"
#include "simreader/sim/core.h"
#include "support/dialog_fixture.h"

namespace {

namespace id = readerdemo::id;

// Each section describes one simulated peripheral, and each key sets what the simulator returns to
// the dialog; tests change keys between presses with TheDeck().Set. The value "timeout" makes that
// input time out, as the PIN, scanner and pharmacy cases below show. The social_card key names the
// section that holds the medical-insurance card, so emptying it removes the card.
constexpr char kDeck[] = R"(
[reader]
class = 0x3231
social_card = lin

[bank_card]
inserted = 1
card_no = 6217001930012345678

[stripe]
swiped = 1
track2 = 6228480402564890018=49121206850000000
track3 =
warning = 磁道1无数据

[pin_pad]
input_key = 123456
input_key_again = timeout
legacy_pin = 888888
pharmacy_pin = 246810

[scanner]
code1 = 6901234567892
code2 = 医保电子凭证\n3502000000000001
code3 = timeout

[social_card lin]
card_no = A12345678
cert_no = 350203198801011234
name = 林晓明
sex = 1
birthday = 19880101
type = 3
issuer = 350200D15600000500
issue_date = 20180608
identifier = 350200D156000005004A8B6C7D8E9F10
spec_version = 3.00
validity = 20280608
nation = 01
birth_region = 350203

[psam]
generation = 2
)";

class PeripheralsOnSimulator : public testsupport::DialogFixture {
 protected:
  // Every test starts with the dialog shown and the simulated reader already opened on kDeck, so
  // no open step is needed before pressing.
  void SetUp() override { ShowOpenOnSimulator(kDeck); }
  // Presses the buttons in order and returns the messages they showed.
  std::vector<std::string> Press(std::initializer_list<int> buttons) {
    host->ClearMessages();
    // The check is non-fatal, so a failed click reports its control id and the remaining buttons
    // are still pressed.
    for (int button : buttons) EXPECT_TRUE(host->Click(button)) << button;
    // Messages are only those shown since ClearMessages, in press order, so one press that shows
    // nothing leaves no entry.
    return host->MessagesUtf8();
  }
  // Control text is held in GBK and is converted here so it compares with the UTF-8 literals of
  // the tests.
  std::string Text(int control) const { return platform::FromGbk(host->GetText(control)); }
};

TEST_F(PeripheralsOnSimulator, BankCardAndStripe) {
  EXPECT_EQ(Press({id::kReadBankChipCard, id::kReadBankStripe}),
            (std::vector<std::string>{"银行卡号：6217001930012345678\n错误信息：",
                                      "银行卡号：6228480402564890018\n错误信息："}));
  // A successful track read shows no message; its result goes into the track fields instead.
  EXPECT_TRUE(Press({id::kReadStripeTracks}).empty());
  EXPECT_EQ(Text(id::kTrack2), "6228480402564890018=49121206850000000");
  EXPECT_EQ(Text(id::kTrack3), "");

  // No swipe: the time-out comes at once, with the typed time-out in the library's text.
  sim::TheDeck().Set("stripe", "swiped", "0");
  sim::TheDeck().Set("bank_card", "inserted", "0");
  // The expected messages show the track read reporting 12 seconds while the bank stripe read
  // still reports 10, so only the track read takes this field.
  host->Type(id::kStripeTimeout, platform::ToGbk("12秒"));
  // The track read puts the deck's warning first and separates it with CRLF, whereas the card
  // reads use LF alone.
  EXPECT_EQ(Press({id::kReadStripeTracks, id::kReadBankStripe, id::kReadBankChipCard}),
            (std::vector<std::string>{"警告信息：磁道1无数据\r\n错误信息：刷卡超时（12秒），未检测到刷卡",
                                      "银行卡号：\n错误信息：刷卡超时（10秒），未检测到刷卡",
                                      "银行卡号：\n错误信息：未检测到银行卡"}));
  // After a failed track read, the track 2 field holds a single space rather than being left
  // empty.
  EXPECT_EQ(Text(id::kTrack2), " ");
}

TEST_F(PeripheralsOnSimulator, PinPads) {
  // Six presses give five messages, because the completion notice shows nothing while the deck
  // sets no modify_error. The old pad shows the bare PIN, with no labels.
  EXPECT_EQ(Press({id::kPinInput, id::kPinInputAgain, id::kPinInputOld, id::kLegacyInsurancePinPad,
                   id::kPharmacyPinPad, id::kPinModifyDone}),
            (std::vector<std::string>{"输入数据：123456\n错误信息：", "输入数据：\n错误信息：密码输入超时（10秒）",
                                      "输入数据：\n错误信息：密码输入超时（10秒）", "888888",
                                      "返回值：0\n密码：246810\n提示：密码输入完成"}));
  // Once modify_error is set, the completion notice fails and shows this text.
  sim::TheDeck().Set("pin_pad", "modify_error", "两次输入的新密码不一致");
  // A five-digit PIN is refused with a length message instead of being shown.
  sim::TheDeck().Set("pin_pad", "legacy_pin", "12345");
  sim::TheDeck().Set("pin_pad", "pharmacy_pin", "timeout");
  EXPECT_EQ(Press({id::kPinModifyDone, id::kLegacyInsurancePinPad, id::kPharmacyPinPad}),
            (std::vector<std::string>{"信息提示：两次输入的新密码不一致", "密码长度应为6位",
                                      "返回值：-3\n密码：\n提示：密码输入超时"}));
}

TEST_F(PeripheralsOnSimulator, ScannerCodesCycleModesAndInterval) {
  // Scans take code1, code2 and code3 in turn and then wrap around. A scan refused in automatic
  // mode uses up no code, so the first scan after manual mode returns gives code2.
  EXPECT_EQ(Press({id::kScanOnce, id::kScanAutoMode, id::kScanOnce, id::kScanManualMode, id::kScanOnce,
                   id::kScanOnce, id::kScanOnce, id::kScanOnce}),
            (std::vector<std::string>{"6901234567892", "设置自动扫码成功，请打开txt获取扫码信息",
                                      "扫码模块处于自动读码模式", "恢复成手动扫码模式成功",
                                      "医保电子凭证\n3502000000000001", "扫码超时（10秒），未读到条码",
                                      "6901234567892", "医保电子凭证\n3502000000000001"}));
  host->Type(id::kScanTime, "250");
  EXPECT_EQ(Press({id::kScanAutoInterval}), std::vector<std::string>{"设置自动扫码间隔时间成功！"});
  // The typed 250 reaches the simulator, which stores it under the deck key "interval".
  EXPECT_EQ(sim::TheDeck().Get("scanner", "interval"), "250");
  host->Type(id::kScanTime, "");
  // An empty field is read as 0, and that press ends in the invalid-interval message.
  EXPECT_EQ(Press({id::kScanAutoInterval}), std::vector<std::string>{"自动扫码间隔时间无效"});
}

TEST_F(PeripheralsOnSimulator, InsuranceReadAndPsam) {
  // The insurance read shows the card fields in its own fixed order, not in the order of the deck,
  // and ends with an empty error line.
  EXPECT_EQ(Press({id::kReadInsuranceCard, id::kCheckPsam}),
            (std::vector<std::string>{
                "卡识别码：350200D156000005004A8B6C7D8E9F10\n卡类型为：3\n规范版本：3.00\n"
                "发行机构：350200D15600000500\n发行日期：20180608\n有效日期：20280608\n"
                "卡  号  为：A12345678\n证  件  号：350203198801011234\n姓\t名：林晓明\n性\t别：1\n"
                "民\t族：01\n出生地区：350203\n生\t日：19880101\n错误信息：",
                "2 代社保PSAM卡"}));
  sim::TheDeck().Set("reader", "social_card", "");
  sim::TheDeck().Set("psam", "present", "0");
  const std::vector<std::string> shown = Press({id::kReadInsuranceCard, id::kCheckPsam});
  ASSERT_EQ(shown.size(), 2u);
  // Without a card, the message still opens with the first label, now empty, and ends with the
  // error line.
  EXPECT_EQ(shown[0].substr(0, shown[0].find('\n')), "卡识别码：");
  EXPECT_EQ(shown[0].substr(shown[0].rfind('\n') + 1), "错误信息：未检测到社保卡，请插卡");
  EXPECT_EQ(shown[1], "未检测到社保PSAM卡");
}

TEST_F(PeripheralsOnSimulator, ReadsNeedTheReaderOpen) {
  // The buttons are disabled once the reader is closed; the entries refuse as well.
  ASSERT_TRUE(host->Click(id::kOpenClose));
  ASSERT_FALSE(sim::TheReader().open);
  host->ClearMessages();
  // The handlers are called directly because disabled buttons cannot be clicked; each one still
  // refuses with its not-open text.
  dialog->OnReadBankChipCard();
  dialog->OnScanOnce();
  dialog->OnCheckPsam();
  EXPECT_EQ(host->MessagesUtf8(),
            (std::vector<std::string>{"银行卡号：\n错误信息：设备未打开", "设备未打开", "设备未打开"}));
}

// The deck the demo runs with: every button of these groups works out of the box.
TEST_F(PeripheralsOnSimulator, ShippedDeckServesEveryButton) {
  // Opens again with an empty deck argument, which this test expects to mean the deck the demo
  // ships with.
  ShowOpenOnSimulator({});
  // Eleven presses give nine messages, because the track read and a successful completion notice
  // show nothing.
  const std::vector<std::string> shown =
      Press({id::kReadBankChipCard, id::kReadBankStripe, id::kReadStripeTracks, id::kPinInput,
             id::kPinInputNew, id::kLegacyInsurancePinPad, id::kPharmacyPinPad, id::kPinModifyDone,
             id::kScanOnce, id::kScanAutoInterval, id::kCheckPsam});
  EXPECT_EQ(shown, (std::vector<std::string>{"银行卡号：6217001930012345678\n错误信息：",
                                             "银行卡号：6217001930012345678\n错误信息：",
                                             "输入数据：123456\n错误信息：", "输入数据：654321\n错误信息：",
                                             "888888", "返回值：0\n密码：246810\n提示：密码输入完成",
                                             "6901234567892", "设置自动扫码间隔时间成功！", "3 代社保PSAM卡"}));
  EXPECT_EQ(Text(id::kTrack2), "6217001930012345678=29122201234567890000");
  // Track 3 is only checked against the single space that a failed read leaves.
  EXPECT_NE(Text(id::kTrack3), " ");
  // The card in the reader carries the medical-insurance keys too.
  const std::vector<std::string> insurance = Press({id::kReadInsuranceCard});
  ASSERT_EQ(insurance.size(), 1u);
  EXPECT_NE(insurance[0].find("\n规范版本：3.00\n"), std::string::npos) << insurance[0];
  EXPECT_NE(insurance[0].find("\n出生地区：350203\n"), std::string::npos) << insurance[0];
  EXPECT_EQ(insurance[0].substr(insurance[0].rfind('\n') + 1), "错误信息：");
}

}  // namespace
