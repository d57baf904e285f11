// The hidraw facility: report descriptor parsing, listing over a fake sysfs tree, the path
// mapping back to the device node, and time-limited report I/O on a descriptor.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/state.h"
#include "platform/hid.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A vendor-page reader: 64-byte input, output and feature reports without report IDs.
const Bytes kReaderDescriptor = {
    0x06, 0x00, 0xFF,  // usage page 0xFF00
    0x09, 0x01,        // usage 1
    0xA1, 0x01,        // collection (application)
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40,  // logical 0..255, 8 bits × 64
    0x09, 0x01, 0x81, 0x02,  // input
    0x09, 0x01, 0x91, 0x02,  // output
    0x09, 0x01, 0xB1, 0x02,  // feature
    0xC0};

// A boot keyboard: 8-byte input report, 1-byte output report.
const Bytes kKeyboardDescriptor = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,
    0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01,
    0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01,
    0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07,
    0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};

TEST(HidDescriptor, UsageAndReportLengths) {
  const auto reader = platform::ParseHidReportDescriptor(kReaderDescriptor);
  EXPECT_TRUE(reader.complete);
  EXPECT_FALSE(reader.numberedReports);
  EXPECT_EQ(reader.caps.usagePage, 0xFF00);
  EXPECT_EQ(reader.caps.usage, 0x01);
  EXPECT_EQ(reader.caps.inputReportLength, 65);
  EXPECT_EQ(reader.caps.outputReportLength, 65);
  EXPECT_EQ(reader.caps.featureReportLength, 65);

  const auto keyboard = platform::ParseHidReportDescriptor(kKeyboardDescriptor);
  EXPECT_TRUE(keyboard.complete);
  EXPECT_EQ(keyboard.caps.usagePage, 0x01);
  EXPECT_EQ(keyboard.caps.usage, 0x06);
  EXPECT_EQ(keyboard.caps.inputReportLength, 9);
  EXPECT_EQ(keyboard.caps.outputReportLength, 2);
  EXPECT_EQ(keyboard.caps.featureReportLength, 0);
}

TEST(HidDescriptor, NumberedReportsTakeTheLongestPlusTheIdByte) {
  const Bytes numbered = {
      0x06, 0xA0, 0xFF, 0x09, 0x02, 0xA1, 0x01,  // vendor page 0xFFA0, usage 2
      0x75, 0x08,
      0x85, 0x01, 0x95, 0x10, 0x09, 0x01, 0x81, 0x02,  // report 1: 16 input bytes
      0x85, 0x02, 0x95, 0x3F, 0x09, 0x01, 0x81, 0x02,  // report 2: 63 input bytes
      0xA4, 0x75, 0x01, 0x95, 0x03, 0xB1, 0x02, 0xB4,  // push, 3 feature bits, pop
      0x95, 0x02, 0xB1, 0x02,                          // 2 feature bytes
      0xC0};
  const auto info = platform::ParseHidReportDescriptor(numbered);
  EXPECT_TRUE(info.complete);
  EXPECT_TRUE(info.numberedReports);
  EXPECT_EQ(info.caps.usagePage, 0xFFA0);
  EXPECT_EQ(info.caps.usage, 0x02);
  EXPECT_EQ(info.caps.inputReportLength, 64);
  EXPECT_EQ(info.caps.featureReportLength, 4);  // 3 bits + 16 bits -> 3 bytes, plus the ID

  const Bytes truncated(kReaderDescriptor.begin(), kReaderDescriptor.begin() + 2);
  EXPECT_FALSE(platform::ParseHidReportDescriptor(truncated).complete);
}

class HidrawTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("readerdemo_hidraw_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "class");
    fs::create_directories(root / "dev");
  }
  void TearDown() override {
    devicelink::ResetState();  // a test may have put this tree's facility into the state
    fs::remove_all(root);
  }

  void AddNode(const std::string& node, const std::string& hidId, const Bytes& descriptor) {
    const fs::path device = root / "class" / node / "device";
    fs::create_directories(device);
    if (!hidId.empty()) {
      std::ofstream(device / "uevent") << "DRIVER=hid-generic\nHID_ID=" << hidId
                                       << "\nHID_NAME=Test\n";
    }
    std::ofstream out(device / "report_descriptor", std::ios::binary);
    out.write(reinterpret_cast<const char*>(descriptor.data()),
              static_cast<std::streamsize>(descriptor.size()));
  }

  // A reader on USB as the kernel lays it out: the HID device folder under its USB interface
  // folder under the USB device folder (which holds `serial` when there is one), and the
  // class entry `node` linked to it. A fresh `instance` stands for a new plug-in.
  void PlugUsb(const std::string& node, const std::string& port, int interfaceNumber,
               const std::string& serial, int instance, const std::string& hidId = kReaderId) {
    const fs::path usbDevice = root / "devices" / "usb1" / port;
    const fs::path hidDevice = usbDevice / (port + ":1." + std::to_string(interfaceNumber)) /
                               ("0003:163C:0A01." + std::to_string(instance));
    fs::create_directories(hidDevice / "hidraw" / node);
    if (!serial.empty()) std::ofstream(usbDevice / "serial") << serial << "\n";
    std::ofstream(hidDevice / "uevent") << "HID_ID=" << hidId << "\n";
    std::ofstream(hidDevice / "report_descriptor", std::ios::binary)
        .write(reinterpret_cast<const char*>(kReaderDescriptor.data()),
               static_cast<std::streamsize>(kReaderDescriptor.size()));
    fs::create_directory_symlink(hidDevice, hidDevice / "hidraw" / node / "device");
    fs::create_directory_symlink(hidDevice / "hidraw" / node, root / "class" / node);
    std::ofstream(root / "dev" / node) << "";
  }
  void Unplug(const std::string& node) {
    fs::remove(root / "class" / node);
    fs::remove(root / "dev" / node);
  }

  static constexpr const char* kReaderId = "0003:0000163C:00000A01";
  fs::path root;
};

TEST_F(HidrawTree, ListsNodesInNumberOrderWithVendorAndUsage) {
  AddNode("hidraw10", "0003:0000163C:00000701", kReaderDescriptor);
  AddNode("hidraw2", "0003:0000163C:00000A01", kReaderDescriptor);
  AddNode("hidraw0", "0003:0000046D:0000C31C", kKeyboardDescriptor);
  AddNode("hidraw1", "", kReaderDescriptor);  // no uevent: not a usable device
  auto hid = platform::MakeHidrawDevices((root / "class").string(), (root / "dev").string());
  const auto list = hid->List();
  ASSERT_EQ(list.size(), 3u);

  EXPECT_EQ(list[0].vendorId, 0x046D);
  EXPECT_EQ(list[0].usagePage, 0x01);
  EXPECT_EQ(list[0].usage, 0x06);

  EXPECT_EQ(list[1].vendorId, 0x163C);
  EXPECT_EQ(list[1].productId, 0x0A01);
  EXPECT_EQ(list[1].usagePage, 0xFF00);
  EXPECT_EQ(list[2].productId, 0x0701);

  std::string upper = list[1].path;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(upper.find("VID_163C"), std::string::npos) << list[1].path;
  EXPECT_NE(upper.find("PID_0A"), std::string::npos) << list[1].path;
  EXPECT_NE(list[2].path.find("pid_0701"), std::string::npos) << list[2].path;

  // The upper-cased path still reaches its node; hidraw1 is not hidraw10.
  const std::string dev = (root / "dev").string();
  const std::string sysfs = (root / "class").string();
  EXPECT_EQ(platform::HidrawNodeOfPath(upper, sysfs, dev), dev + "/hidraw2");
  EXPECT_EQ(platform::HidrawNodeOfPath(list[2].path, sysfs, dev), dev + "/hidraw10");
  EXPECT_EQ(platform::HidrawNodeOfPath("\\\\?\\hid#vid_163c&pid_0a01#other#", sysfs, dev), "");

  std::ofstream(root / "dev" / "hidraw2") << "";
  const platform::OsHandle fd = hid->Open(upper, platform::HidOpenMode::kTimed);
  ASSERT_NE(fd, platform::kInvalidOsHandle);
  platform::HidCaps caps;
  EXPECT_FALSE(hid->Capabilities(fd, caps)) << "a plain file has no descriptor";
  ::close(static_cast<int>(fd));
  EXPECT_EQ(hid->Open(list[2].path, platform::HidOpenMode::kPlain), platform::kInvalidOsHandle);
}

// Paths name the reader by its serial number, or by its USB port and interface, never by the
// node number; each part ends in a delimiter and the whole stays within 127 characters.
TEST_F(HidrawTree, PathsNameTheReaderByItselfNotByItsNode) {
  const std::string head = "\\\\?\\hid#vid_163c&pid_0a01&mi_00#";
  PlugUsb("hidraw0", "1-1.2", 0, "", 1);
  PlugUsb("hidraw1", "1-3", 1, "RD0042", 2);
  PlugUsb("hidraw2", "1-4", 0, "TWIN", 3);
  PlugUsb("hidraw3", "1-5", 0, "twin", 4);  // the same serial but for letter case
  PlugUsb("hidraw4", "2-1", 0, "has space", 5);
  PlugUsb("hidraw5", "2-2", 0, std::string(92, 'S'), 6);  // one character too many
  PlugUsb("hidraw6", "2-3", 0, std::string(91, 'L'), 7);
  AddNode("hidraw7", kReaderId, kReaderDescriptor);       // not on USB
  auto hid = platform::MakeHidrawDevices((root / "class").string(), (root / "dev").string());
  const std::vector<std::string> expected = {
      head + "port_1-1.2#",
      "\\\\?\\hid#vid_163c&pid_0a01&mi_01#sn_RD0042#",
      head + "port_1-4#",
      head + "port_1-5#",
      head + "port_2-1#",
      head + "port_2-2#",
      head + "sn_" + std::string(91, 'L') + "#",
      "\\\\?\\hid#vid_163c&pid_0a01#hidraw7#"};
  const auto list = hid->List();
  ASSERT_EQ(list.size(), expected.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].path, expected[i]) << i;
    EXPECT_LE(list[i].path.size(), 127u) << i;
    EXPECT_EQ(list[i].vendorId, 0x163C);
  }
  EXPECT_EQ(list[6].path.size(), 127u);
}

// Through DeviceOpen: a reader that comes back under another hidrawN keeps its number, two
// readers whose nodes swap keep theirs, and the reader at port 1-1 is not taken for the one at
// port 1-1.2.
TEST_F(HidrawTree, ReaderKeepsItsNumberUnderAnotherNode) {
  auto hid = platform::MakeHidrawDevices((root / "class").string(), (root / "dev").string());
  devicelink::ResetState();
  devicelink::GetState().platform.hid = hid.get();
  const auto nodeOf = [&](const char* name) -> std::string {
    DeviceHandle* h = DeviceOpen(name, 0, 0);
    if (!IsValidHandle(h)) return "(fails)";
    const std::string fdLink = "/proc/self/fd/" + std::to_string(h->osHandle);
    const std::string node = fs::read_symlink(fdLink).filename().string();
    DeviceClose(h);
    return node;
  };

  PlugUsb("hidraw0", "1-1.2", 0, "", 1);  // reader A
  PlugUsb("hidraw1", "1-1", 0, "", 2);    // reader B
  EXPECT_EQ(nodeOf("hid1"), "hidraw0");
  EXPECT_EQ(nodeOf("hid2"), "hidraw1");

  Unplug("hidraw0");
  Unplug("hidraw1");
  PlugUsb("hidraw0", "1-1", 0, "", 3);  // B back first
  PlugUsb("hidraw1", "1-1.2", 0, "", 4);
  EXPECT_EQ(nodeOf("hid1"), "hidraw1") << "reader A";
  EXPECT_EQ(nodeOf("hid2"), "hidraw0") << "reader B";

  Unplug("hidraw1");  // A away: its number stays free, B keeps its own
  EXPECT_EQ(nodeOf("hid1"), "(fails)");
  EXPECT_EQ(nodeOf("hid2"), "hidraw0");

  PlugUsb("hidraw5", "1-1.2", 0, "", 5);
  EXPECT_EQ(nodeOf("hid1"), "hidraw5") << "reader A under a new node";
}

TEST(HidrawIo, ReportsCarryTheIdByteAndHonourTheTimeLimit) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
  auto& hid = platform::RealHidDevices();

  Bytes report(65, 0xAA);
  EXPECT_EQ(hid.ReadReport(pair[0], report, 10), platform::HidIo::kTimedOut);

  // A device without numbered reports sends its 64 data bytes; the reader sees byte 0 = 0.
  Bytes sent(64);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i + 1);
  ASSERT_EQ(::write(pair[1], sent.data(), sent.size()), 64);
  ASSERT_EQ(hid.ReadReport(pair[0], report, 1000), platform::HidIo::kOk);
  EXPECT_EQ(report[0], 0x00);
  EXPECT_EQ(Bytes(report.begin() + 1, report.end()), sent);

  Bytes out(65, 0x11);
  out[0] = 0x00;
  ASSERT_EQ(hid.WriteReport(pair[0], out, 1000), platform::HidIo::kOk);
  Bytes got(100);
  ASSERT_EQ(::read(pair[1], got.data(), got.size()), 65);

  ::close(pair[1]);
  EXPECT_EQ(hid.ReadReport(pair[0], report, 1000), platform::HidIo::kGone) << "device gone";
  ::close(pair[0]);
  EXPECT_EQ(hid.ReadReport(-1, report, 10), platform::HidIo::kFailed);
}

}  // namespace
