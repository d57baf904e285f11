// The USB identity of a device node, read from a fake sysfs tree laid out as the kernel's.

#include "platform/usb_identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test gets its own scratch tree under the temporary directory, named by process id and test
// name, so concurrent runs and separate tests never share files.
class UsbTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("readerdemo_usbid_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clearing first removes a tree left behind by an interrupted run with the same process id and
    // test name, so create_directories starts from nothing.
    fs::remove_all(root);
    fs::create_directories(root / "class");
  }
  void TearDown() override { fs::remove_all(root); }

  // Creates `chain` under devices/ and a class link `node` whose `device` link points at its
  // end, as /sys/class/<x>/<node>/device does; returns the class link's device path.
  std::string Node(const std::string& node, const fs::path& chain) {
    // Builds root/devices/<chain>/node/<node>, whose `device` link points back at the chain's end.
    // class/<node> then links to that node directory, so the returned path resolves to the end of
    // the chain, e.g. root/devices/pci0000:00/…/0003:163C:0A01.0007 for hidraw3.
    const fs::path target = root / "devices" / chain;
    fs::create_directories(target / "node" / node);
    fs::create_directory_symlink(target, target / "node" / node / "device");
    fs::create_directory_symlink(target / "node" / node, root / "class" / node);
    return (root / "class" / node / "device").string();
  }

  fs::path root;
};

TEST_F(UsbTree, PortInterfaceAndSerialOfTheDeviceAboveTheNode) {
  // The USB device directory "1-1.2": the serial file goes here, one level above the interface
  // "1-1.2:1.2", whose number after the last dot is the expected interface 2.
  const fs::path usbDevice = fs::path("pci0000:00") / "0000:00:14.0" / "usb1" / "1-1" / "1-1.2";
  const std::string hid = Node("hidraw3", usbDevice / "1-1.2:1.2" / "0003:163C:0A01.0007");
  // Interface directory "2-4:1.0" gives port "2-4" and interface 0. No serial file is written for
  // this device.
  const std::string sg = Node("sg1", fs::path("pci0000:00") / "usb2" / "2-4" / "2-4:1.0" /
                                         "host6" / "target6:0:0" / "6:0:0:0");
  // A chain with no USB port or interface directory in it, so the lookup is expected to fail.
  const std::string virt = Node("hidraw9", fs::path("virtual") / "misc" / "uhid" /
                                               "0003:163C:0A01.0009");
  // The trailing newline is written as sysfs would; the expected "RD0042" shows it is stripped.
  std::ofstream(root / "devices" / usbDevice / "serial") << "RD0042\n";

  platform::UsbIdentity id;
  ASSERT_TRUE(platform::UsbIdentityOf(hid, id));
  EXPECT_EQ(id.portPath, "1-1.2");
  EXPECT_EQ(id.interfaceNumber, 2);
  EXPECT_EQ(id.serial, "RD0042");

  platform::UsbIdentity disk;
  ASSERT_TRUE(platform::UsbIdentityOf(sg, disk));
  EXPECT_EQ(disk.portPath, "2-4");
  EXPECT_EQ(disk.interfaceNumber, 0);
  EXPECT_EQ(disk.serial, "") << "no serial file: no serial number";

  platform::UsbIdentity none;
  EXPECT_FALSE(platform::UsbIdentityOf(virt, none));
  // A class entry that does not exist fails the same way.
  EXPECT_FALSE(platform::UsbIdentityOf((root / "class" / "absent" / "device").string(), none));
}

// With a limit of 10, letters, digits, '-', '_' and '.' pass. Empty, '#', '&', space and backslash
// fail, and 10 characters pass where 11 fail.
TEST(UsbSerial, OnlyPlainSerialsWithinTheLimit) {
  const struct {
    const char* serial;
    bool plain;
  } cases[] = {{"RD0042", true},     {"a-b_c.9", true},  {"", false},      {"AB#12", false},
               {"AB&12", false},     {"AB 12", false},   {"AB\\12", false}, {"0123456789", true},
               {"01234567890", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(platform::IsPlainSerial(c.serial, 10), c.plain) << c.serial;
  }
}

}  // namespace
