// The maintenance dialogs against the simulated reader: memory cards that keep their
// password, error counter and memory, and health cards issued and then read back by the
// main dialog's read buttons.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/control_ids.h"
#include "app/reader_demo_dlg.h"
#include "maintenance/dialog_4442.h"
#include "maintenance/write_temp.h"
#include "platform/gbk.h"
#include "simreader/sim/core.h"
#include "support/dialog_fixture.h"

namespace {

namespace id = readerdemo::id;
namespace mid = readerdemo::memory_card_id;
namespace wid = readerdemo::write_temp_id;

std::string G8(const std::string& utf8) { return platform::ToGbk(utf8); }

constexpr const char* kDeck =
    "[reader]\nclass = 0x3231\nhealth_card = blank\n"
    "[memory_4442]\ndata = 0102\npassword = 123456\ncounter = 3\n"
    "[memory_4428]\npassword = ABCD\ncounter = 8\n"
    "[health_card blank]\ntype = A\ncard_no = XM0000000099\ninitialised = 0\n"
    "[health_card temporary]\ntype = B\ncard_no = XMT0001\ninitialised = 0\n";

class MaintenanceOnSimulator : public testsupport::DialogFixture {
 protected:
  void SetUp() override { ShowOpenOnSimulator(kDeck); }

  [[nodiscard]] bool InDialog(int opener, const std::function<void(ui::HeadlessHost&)>& script) {
    bool ran = false;
    host->QueueModal([&](ui::HeadlessHost& child) {
      ran = true;
      script(child);
    });
    return host->Click(opener) && ran;
  }

  // Presses a button and returns the one message it showed (UTF-8).
  static std::string Press(ui::HeadlessHost& d, int button) {
    d.ClearMessages();
    EXPECT_TRUE(d.Click(button));
    const std::vector<std::string> shown = d.MessagesUtf8();
    EXPECT_EQ(shown.size(), 1u);
    return shown.empty() ? "" : shown.back();
  }
  static void TypePassword(ui::HeadlessHost& d, int first, int second, int third, const char* hex) {
    const std::string text(hex);
    d.Type(first, text.substr(0, 2));
    d.Type(second, text.substr(2, 2));
    d.Type(third, text.substr(4));
  }
  static void TypeOld(ui::HeadlessHost& d, const char* hex) {
    TypePassword(d, mid::kOldPassword1, mid::kOldPassword2, mid::kOldPassword3, hex);
  }
};

TEST_F(MaintenanceOnSimulator, Card4442CountsWrongPasswordsKeepsItsMemoryAndLocks) {
  ASSERT_TRUE(InDialog(id::kOperate4442, [&](ui::HeadlessHost& d) {
    TypeOld(d, "111111");
    EXPECT_EQ(Press(d, mid::kVerify), "密码错误，剩余2次");
    EXPECT_EQ(Press(d, mid::kErrorCount), "2");
    TypeOld(d, "123456");
    EXPECT_EQ(Press(d, mid::kVerify), "校验成功！");
    EXPECT_EQ(Press(d, mid::kErrorCount), "3");

    // Write two bytes, read them back among the others.
    d.Type(mid::kAddress, "2");
    d.Type(mid::kLength, "2");
    d.Type(mid::kData, "12");
    EXPECT_EQ(Press(d, mid::kWriteData), "写卡成功！");
    d.Type(mid::kAddress, "0");
    d.Type(mid::kLength, "4");
    // The whole buffer is shown: the bytes beyond those read are zeros.
    const std::string memory = "01023132" + std::string(2 * 252, '0');
    EXPECT_EQ(Press(d, mid::kReadData), memory);
    d.Type(mid::kLength, "256");
    EXPECT_EQ(Press(d, mid::kReadData), "01023132" + std::string(2 * 252, 'F'));
    d.Type(mid::kLength, "4");

    // A new password; the old one is wrong from now on, until the card locks.
    EXPECT_EQ(Press(d, mid::kVerify), "校验成功！");
    TypePassword(d, mid::kNewPassword1, mid::kNewPassword2, mid::kNewPassword3, "654321");
    EXPECT_EQ(Press(d, mid::kChangePassword), "修改成功！");
    EXPECT_EQ(Press(d, mid::kVerify), "密码错误，剩余2次");
    EXPECT_EQ(Press(d, mid::kVerify), "密码错误，剩余1次");
    EXPECT_EQ(Press(d, mid::kVerify), "密码错误，卡已锁定");
    EXPECT_EQ(Press(d, mid::kErrorCount), "0");
    // Locked: neither the right password nor a write is taken; reading still works.
    EXPECT_EQ(Press(d, mid::kWriteData), "卡已锁定");
    TypeOld(d, "654321");
    EXPECT_EQ(Press(d, mid::kVerify), "卡已锁定");
    EXPECT_EQ(Press(d, mid::kReadData), memory);
  }));
  EXPECT_EQ(sim::TheDeck().Get("memory_4442", "counter"), "0");
  EXPECT_EQ(sim::TheDeck().Get("memory_4442", "password"), "654321");
}

TEST_F(MaintenanceOnSimulator, Card4428HasEightAttemptsATwoBytePasswordAndAKilobyte) {
  ASSERT_TRUE(InDialog(id::kOperate4428, [&](ui::HeadlessHost& d) {
    EXPECT_EQ(Press(d, mid::kErrorCount), "8");
    // Writing needs the password first.
    TypeOld(d, "ABCE");
    EXPECT_EQ(Press(d, mid::kVerify), "密码错误，剩余7次");
    TypeOld(d, "abcd");  // its third byte repeats the second and is not checked
    EXPECT_EQ(Press(d, mid::kVerify), "校验成功！");
    d.Type(mid::kAddress, "1022");
    d.Type(mid::kLength, "2");
    d.Type(mid::kData, G8("中"));
    EXPECT_EQ(Press(d, mid::kWriteData), "写卡成功！");
    d.Type(mid::kAddress, "0");
    d.Type(mid::kLength, "1024");
    EXPECT_EQ(Press(d, mid::kReadData), std::string(2 * 1022, 'F') + "D6D0");
    // Past the end of the memory.
    d.Type(mid::kAddress, "1023");
    d.Type(mid::kLength, "2");
    EXPECT_EQ(Press(d, mid::kReadData), "读卡地址越界");
  }));
}

TEST_F(MaintenanceOnSimulator, AVerifiedPasswordLastsOnlyWhileTheReaderStaysOpen) {
  const readerdemo::ReaderApi& api = dialog->api;
  const unsigned char password[7] = {0x12, 0x34, 0x56};
  char text[1024] = {};
  char message[1024] = {};
  ASSERT_EQ(api.rdx_checkpasswordopencard4442_local(password, text, message), 0);
  EXPECT_EQ(api.rdx_writeopencard4442_local(0, 1, "41", text, message), 0);

  // Close and open again: the card must be verified anew before a write.
  ASSERT_TRUE(host->Click(id::kOpenClose));
  ASSERT_TRUE(host->Click(id::kOpenClose));
  ASSERT_TRUE(sim::TheReader().open);
  EXPECT_NE(api.rdx_writeopencard4442_local(0, 1, "42", text, message), 0);
  EXPECT_EQ(platform::FromGbk(message), "请先校验密码");
  ASSERT_EQ(api.rdx_checkpasswordopencard4442_local(password, text, message), 0);
  EXPECT_EQ(api.rdx_writeopencard4442_local(0, 1, "42", text, message), 0);
}

TEST_F(MaintenanceOnSimulator, IssuedHealthCardsReadBackThroughTheReadButtons) {
  // A formal card: checked, issued, then read back.
  ASSERT_TRUE(InDialog(id::kInitFormalCard, [&](ui::HeadlessHost& d) {
    EXPECT_EQ(platform::FromGbk(d.GetText(wid::kCardNo)), "XM0000000099");
    d.Type(wid::kName, G8("李四"));
    EXPECT_EQ(Press(d, wid::kWrite), "写卡成功!");
    // Issued once only.
    EXPECT_EQ(Press(d, wid::kWrite), "此卡已初始化");
  }));
  host->ClearMessages();
  ASSERT_TRUE(host->Click(id::kReadHealthCardInfo));
  const std::string issued =
      "返回值：0\n卡类型为：A\n卡  号  为：XM0000000099\n发行机构：0507\n发行日期：20170713\n证件类型：01\n"
      "证  件  号：350203199001011213\n姓\t名：李四\n性\t别：1\n生\t日：19900101\n"
      "地\t址：福建省厦门市思明区湖滨南路100号\n电\t话：13859000000\n错误信息：";
  EXPECT_EQ(host->MessagesUtf8(), std::vector<std::string>{issued});
  // The issued card is no longer an uninitialised one.
  host->ClearMessages();
  ASSERT_TRUE(host->Click(id::kInitFormalCard));
  ASSERT_EQ(host->MessagesUtf8().size(), 1u);
  EXPECT_EQ(host->MessagesUtf8()[0].rfind("错误信息：", 0), 0u);

  // A change of the holder's address and phone.
  ASSERT_TRUE(InDialog(id::kModifyFormalCard, [&](ui::HeadlessHost& d) {
    EXPECT_EQ(platform::FromGbk(d.GetText(wid::kName)), "李四");
    d.Type(wid::kAddress, G8("厦门市湖里区新地址8号"));
    d.Type(wid::kPhone, "13900000009");
    EXPECT_EQ(Press(d, wid::kWrite), "写卡成功!");
    // A field longer than the card holds changes nothing.
    d.Type(wid::kPhone, std::string(20, '1'));
    EXPECT_EQ(Press(d, wid::kWrite), "电话过长，最多19字节");
  }));
  host->ClearMessages();
  ASSERT_TRUE(host->Click(id::kReadHealthCardInfo));
  std::string changed = issued;
  changed.replace(changed.find("福建省厦门市思明区湖滨南路100号"), std::string("福建省厦门市思明区湖滨南路100号").size(),
                  "厦门市湖里区新地址8号");
  changed.replace(changed.find("13859000000"), 11, "13900000009");
  EXPECT_EQ(host->MessagesUtf8(), std::vector<std::string>{changed});

  // A temporary card, written from the sample data; a formal card refuses it.
  ASSERT_TRUE(InDialog(id::kInitTempCard, [&](ui::HeadlessHost& d) {
    EXPECT_EQ(Press(d, wid::kWrite), "此卡是正式卡，不能写临时卡");
  }));
  sim::TheDeck().Set("reader", "health_card", "temporary");
  ASSERT_TRUE(InDialog(id::kInitTempCard, [&](ui::HeadlessHost& d) {
    EXPECT_EQ(Press(d, wid::kWrite), "写卡成功!");
  }));
  host->ClearMessages();
  ASSERT_TRUE(host->Click(id::kReadHealthCardNo));
  ASSERT_EQ(host->MessagesUtf8().size(), 1u);
  EXPECT_EQ(host->MessagesUtf8()[0], "返回值：0\n卡类型为：B\n卡  号  为：B1234567890\n错误信息：");
}

// The deck file the simulator runs with is the cards' state: what a card is given is
// written back into it, in place, and a card put into the reader by editing the file while
// the program runs is the one the next button meets.
TEST_F(MaintenanceOnSimulator, DeckFileKeepsTheCardsChangesAndTakesCardsSwappedMeanwhile) {
  const std::string path = testing::TempDir() + "maintenance_sim_test.deck";
  const std::string before =
      "# the operator's own deck\n[reader]\nhealth_card = blank\n\n# a card with memory\n"
      "[memory_4442]\ndata = 0102\npassword = 123456\n\n# two health cards\n"
      "[health_card blank]\ntype = A\ncard_no = XM0000000099\ninitialised = 0\n"
      "[health_card temporary]\ntype = B\ncard_no = XMT0001\n";
  const auto writeFile = [&](const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; };
  const auto readFile = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  writeFile(before);
  setenv("SIMREADER_DECK", path.c_str(), 1);
  ShowOnSimulator(kDeck);
  sim::LoadDeckFile();
  ASSERT_TRUE(host->Click(id::kOpenClose));

  ASSERT_TRUE(InDialog(id::kOperate4442, [&](ui::HeadlessHost& d) {
    TypeOld(d, "123456");
    EXPECT_EQ(Press(d, mid::kVerify), "校验成功！");
    d.Type(mid::kAddress, "0");
    d.Type(mid::kLength, "1");
    d.Type(mid::kData, "A");
    EXPECT_EQ(Press(d, mid::kWriteData), "写卡成功！");
  }));
  const std::string memory = "4102" + std::string(2 * 254, 'F');
  std::string after = before;
  after.replace(after.find("data = 0102"), 11, "data = " + memory);
  after.insert(after.find("password = 123456\n") + 18, "counter = 3\n");
  EXPECT_EQ(readFile(), after);

  // Another card into the reader, by hand, while the program runs.
  after.replace(after.find("health_card = blank"), 19, "health_card = temporary");
  writeFile(after);
  host->ClearMessages();
  ASSERT_TRUE(host->Click(id::kReadHealthCardNo));
  EXPECT_EQ(Messages(), std::vector<std::string>{"返回值：0\n卡类型为：B\n卡  号  为：XMT0001\n错误信息："});

  unsetenv("SIMREADER_DECK");
  std::remove(path.c_str());
}

}  // namespace
