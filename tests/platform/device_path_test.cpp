/*
 * Checks how MapDevicePath turns a "\\.\NAME" port name into a Linux device path, inside a
 * throwaway root that holds a user alias folder under XDG_CONFIG_HOME and a system alias folder
 * passed as the second argument. SetUp makes both folders for each test, and ScopedEnv points
 * XDG_CONFIG_HOME into the root for the fixture's lifetime.
 */
#include "platform/device_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class DevicePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ + "/config/readerdemo/ports");
    fs::create_directories(root_ + "/etc");
  }
  std::string Etc() const { return root_ + "/etc"; }
  testsupport::TempFolder folder_{"device_path"};
  // Members start in declaration order, so folder_ exists before root_ reads its path and before
  // configHome_ uses root_.
  std::string root_ = folder_.path();
  testsupport::ScopedEnv configHome_{"XDG_CONFIG_HOME", root_ + "/config"};
};

TEST_F(DevicePathTest, PortsWithoutAliasAreTheBuiltInUarts) {
  // COMn becomes ttyS(n-1), so COM12 gives ttyS11, in any letter case. COM0 and a bare COM give
  // "". "COM-1" has no digits after COM, so it passes through under /dev like any other name. A
  // name without the "\\.\" prefix, an empty name, ".." and a name holding "/" are all refused
  // with "".
  struct Case { const char* in; const char* out; } cases[] = {
      {"\\\\.\\COM1", "/dev/ttyS0"}, {"\\\\.\\com3", "/dev/ttyS2"}, {"\\\\.\\Com12", "/dev/ttyS11"},
      {"\\\\.\\COM0", ""},           {"\\\\.\\COM", ""},    {"\\\\.\\COM-1", "/dev/COM-1"},
      {"COM3", ""},                  {"\\\\.\\", ""},               {"\\\\.\\..", ""},
      {"\\\\.\\a/b", ""},            {"\\\\.\\doraz1", "/dev/doraz1"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::MapDevicePath(c.in, Etc()), c.out) << c.in;
}

TEST_F(DevicePathTest, UserAliasComesBeforeSystemAlias) {
  // The system alias is a lower-case link in the etc folder; the result is the alias path itself,
  // not the link's /dev/null target.
  fs::create_symlink("/dev/null", Etc() + "/com3");
  EXPECT_EQ(platform::MapDevicePath("\\\\.\\COM3", Etc()), Etc() + "/com3");
  const std::string user = root_ + "/config/readerdemo/ports/com3";
  fs::create_symlink("/dev/zero", user);
  EXPECT_EQ(platform::MapDevicePath("\\\\.\\com3", Etc()), user);
  // Leading zeros name the same port and its alias.
  EXPECT_EQ(platform::MapDevicePath("\\\\.\\COM003", Etc()), user);
  EXPECT_EQ(platform::MapDevicePath("\\\\.\\COM4", Etc()), "/dev/ttyS3");
}

}  // namespace
