// readerlink against a real pcscd whose virtual reader holds the emulator's card: the ATR on
// open and the warm and cold card reset, and `watch` seeing the card taken out and put in
// and pcscd restarted under it.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/emulator_process.h"
#include "support/pcsc_testbed.h"
#include "support/temp_folder.h"

namespace {

using testsupport::PcscTestbed;

constexpr char kDefaultAtr[] = "3B80800101";  // the emulator's card on vpcd

class ReaderlinkPcsc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bed_ = new PcscTestbed;
    // A daemon of the suite's own, which the watch test restarts; the machine's is left alone.
    started_ = bed_->Start({}, std::chrono::seconds(10), true);
  }
  static void TearDownTestSuite() {
    delete bed_;  // takes the card out and stops a daemon it started
    bed_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(started_) << bed_->Error();
    if (!bed_->CardPresent()) ASSERT_TRUE(bed_->InsertCard({})) << bed_->Error();
  }

  // Reads watch's lines until one has every text of `wanted`; the lines read on the way are
  // kept for the failure message.
  bool AwaitLine(testsupport::EmulatorProcess& watch, const std::vector<std::string>& wanted) {
    std::string line;
    while (watch.ReadLine(&line, std::chrono::seconds(10))) {
      seen_ += line + "\n";
      bool all = true;
      for (const std::string& text : wanted) all = all && line.find(text) != std::string::npos;
      if (all) return true;
    }
    seen_ += "(" + watch.Error() + ")\n";
    return false;
  }

  static inline PcscTestbed* bed_ = nullptr;
  static inline bool started_ = false;
  std::string seen_;
};

TEST_F(ReaderlinkPcsc, TheAtrOnOpenAndAfterAWarmAndAColdReset) {
  testsupport::TempFolder tmp;
  const std::string script = tmp.path() + "/reset.script";
  std::ofstream(script) << "00 A4 04 00 00\nreset\n00 A4 04 00 00\nreset cold\n00 A4 04 00 00\n";
  const std::string command = std::string(READERLINK_PATH) + " run " + bed_->CcidName() + " " + script;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << out;
  std::size_t atrs = 0;
  for (std::size_t at = out.find("ATR 3B 80 80 01 01\n"); at != std::string::npos;
       at = out.find("ATR 3B 80 80 01 01\n", at + 1)) {
    ++atrs;
  }
  EXPECT_EQ(atrs, 3u) << out;
  EXPECT_NE(out.find("reset (warm card reset)\nATR"), std::string::npos) << out;
  EXPECT_NE(out.find("reset (cold card reset)\nATR"), std::string::npos) << out;
  // Every command after a reset reached the card on the same connection.
  EXPECT_EQ(out.find("0x8010"), std::string::npos) << out;
}

TEST_F(ReaderlinkPcsc, WatchSeesTheCardGoAndComeAndPcscdRestart) {
  const std::string reader = PcscTestbed::kCardReader;
  const std::string name = "\"name\":\"" + bed_->CcidName() + "\"";
  testsupport::EmulatorProcess watch;
  ASSERT_TRUE(watch.StartProgram(READERLINK_PATH, {"--json", "watch"}, std::chrono::seconds(10)))
      << watch.Error();
  ASSERT_TRUE(AwaitLine(watch, {name, "\"event\":\"present\"", reader})) << seen_;
  ASSERT_TRUE(AwaitLine(watch, {name, "\"event\":\"card present\"", kDefaultAtr})) << seen_;

  ASSERT_TRUE(bed_->RemoveCard()) << bed_->Error();
  ASSERT_TRUE(AwaitLine(watch, {name, "\"event\":\"card removed\"", reader})) << seen_;
  ASSERT_TRUE(bed_->InsertCard({"--atr", "3B 02 14 50"})) << bed_->Error();
  ASSERT_TRUE(AwaitLine(watch, {name, "\"event\":\"card inserted\"", "\"atr\":\"3B021450\""})) << seen_;

  // pcscd restarts under the watch: it says so, takes a new context, and sees cards again.
  ASSERT_TRUE(bed_->RestartService()) << bed_->Error();
  ASSERT_TRUE(AwaitLine(watch, {"\"event\":\"service stopped\""})) << seen_;
  ASSERT_TRUE(AwaitLine(watch, {"\"event\":\"service started\""})) << seen_;
  ASSERT_TRUE(bed_->RemoveCard()) << bed_->Error();
  ASSERT_TRUE(AwaitLine(watch, {name, "\"event\":\"card removed\"", reader})) << seen_;
  ASSERT_TRUE(bed_->InsertCard({})) << bed_->Error();
  ASSERT_TRUE(AwaitLine(watch, {name, "\"event\":\"card inserted\"", kDefaultAtr})) << seen_;
}

}  // namespace
