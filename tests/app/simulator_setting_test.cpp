// READERDEMO_SIMULATOR: which values choose which folder, and the user's copy of the deck
// that an installed simulator runs with.
#include "app/simulator_setting.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace readerdemo {
namespace {
namespace fs = std::filesystem;

// Each row goes through ReadSimulatorSetting with "/opt/rd/bin" as the program's folder. Unset,
// empty and "0" choose nothing and give no error. "1" chooses the folder that the program folder's
// parent gives, "/opt/rd" plus "lib/readerdemo/simulator". An absolute folder is kept, with its
// trailing slash removed. Any other word, or a relative path, gives an error text and no folder.
TEST(SimulatorSetting, ValuesChooseFolders) {
  struct Case {
    const char* value;
    bool chosen;
    std::string folder;
    bool error;
  } cases[] = {
      {nullptr, false, "", false},
      {"", false, "", false},
      {"0", false, "", false},
      {"1", true, "/opt/rd/lib/readerdemo/simulator", false},
      {"/srv/stand-ins/", true, "/srv/stand-ins", false},
      {"yes", false, "", true},
      {"relative/folder", false, "", true},
  };
  for (const Case& c : cases) {
    const SimulatorChoice choice = ReadSimulatorSetting(c.value, "/opt/rd/bin");
    // A null value cannot be streamed into the failure message, so "(unset)" labels that row
    // instead.
    const std::string shown = c.value == nullptr ? "(unset)" : c.value;
    EXPECT_EQ(choice.chosen, c.chosen) << shown;
    EXPECT_EQ(choice.folder, c.folder) << shown;
    EXPECT_EQ(!choice.error.empty(), c.error) << shown;
  }
}

// Reads the whole file in binary mode, so the comparison sees exactly the bytes that were written,
// line ends included.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class UserDeck : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps parallel test processes apart, and remove_all clears
    // anything an earlier run with the same id left behind.
    root_ = fs::temp_directory_path() / ("simulator_setting_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "sim/photos");
    std::ofstream(root_ / "sim/simreader.deck") << "[reader]\nclass = 0x3231\n";
    // With SIMREADER_DECK unset, PrepareUserDeck must choose the deck itself. XDG_STATE_HOME sends
    // the user's state into the test folder rather than the real home.
    unsetenv("SIMREADER_DECK");
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SIMREADER_DECK");
    unsetenv("XDG_STATE_HOME");
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(UserDeck, FirstUseCopiesTheDeckAndLaterUsesKeepTheUsersEdits) {
  const fs::path user = root_ / "state/readerdemo/simreader.deck";
  EXPECT_EQ(PrepareUserDeck((root_ / "sim").string()), user.string());
  EXPECT_EQ(Read(user), "[reader]\nclass = 0x3231\n");
  EXPECT_STREQ(getenv("SIMREADER_DECK"), user.c_str());
  EXPECT_TRUE(fs::is_directory(root_ / "state/readerdemo/photos"));

  // The user's edit is written over the copy, and the variable the first call set is cleared, so
  // the second call has to find the existing user deck rather than return the variable.
  std::ofstream(user) << "[reader]\nclass = 0x1111\n";
  unsetenv("SIMREADER_DECK");
  EXPECT_EQ(PrepareUserDeck((root_ / "sim").string()), user.string());
  EXPECT_EQ(Read(user), "[reader]\nclass = 0x1111\n") << "the user's deck was overwritten";
}

// An already set SIMREADER_DECK is returned unchanged, and no state folder is created for it.
TEST_F(UserDeck, ADeckNamedBySimreaderDeckIsUsedAsItIs) {
  setenv("SIMREADER_DECK", "/elsewhere/my.deck", 1);
  EXPECT_EQ(PrepareUserDeck((root_ / "sim").string()), "/elsewhere/my.deck");
  EXPECT_FALSE(fs::exists(root_ / "state/readerdemo"));
}

}  // namespace
}  // namespace readerdemo
