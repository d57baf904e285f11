// Name matching and open dispatch, the class-2 pipe-service fallback, and the
// serial identification step (against the serial transport's open and exchange routines,
// replaced by recording fakes through the transport table).

#include <cctype>
#include <cstring>
#include <string>

#include "test_support.h"
#include "platform/sim/clock.h"
#include "platform/sim/pcsc.h"
#include "platform/sim/socket.h"

namespace dltest {
namespace {

// Checks how a device name and the platform class choose a transport in DeviceOpen, and with which
// name, param and option each transport is opened. The serial identification tests also check
// which of two reader kinds a serial port becomes, based on the answers to two fixed commands.
// Recording fakes in the transport table log every open and exchange, and Rec().succeeding lists
// the transports that are allowed to succeed. Each test then compares the log with the calls it
// expects. kNoOption marks network aliases, whose opens get no option from the caller.
constexpr std::uint32_t kNoOption = 0;

// One dispatch case: what DeviceOpen is given, which platform class the fake reports, and the
// exact ordered list of transport opens it must make.
struct NameRow {
  const char* name;
  std::uint32_t param;
  std::uint32_t option;
  std::uint8_t platformClass;
  const char* route;  // names the row in failure messages and test names
  std::vector<OpenCall> expected;
};

// Lets gtest print a row in failure messages, with the name quoted so that empty names and names
// with leading spaces stay visible.
std::ostream& operator<<(std::ostream& os, const NameRow& r) {
  return os << "\"" << r.name << "\" (" << r.route << ", class " << int(r.platformClass) << ")";
}

class NameRules : public DeviceLinkTest, public ::testing::WithParamInterface<NameRow> {};

// Every transport open fails here, so each name reaches exactly the opens its route makes
// (the serial one stops after the probe open, the mass-storage ones try the fallback).
TEST_P(NameRules, ReachesItsTransportWithTheseArguments) {
  const NameRow& row = GetParam();
  SetClass(row.platformClass);
  DeviceHandle* h = DeviceOpen(row.name, row.param, row.option);
  EXPECT_EQ(h, kInvalidDeviceHandle);
  EXPECT_EQ(Rec().opens, row.expected);
  EXPECT_TRUE(Rec().exchanges.empty());
}

// Matching ignores case and uses only a prefix: "com60", "com6x" and "COM99" follow their com6 or
// com9 route, while "Com10" stays serial. com6 turns param into the dotted form of its four bytes,
// most significant first, on port 9500. com7 uses param as the last octet on port 5000, com8 uses
// param as the port, and com9 ignores param. The IP route and the pipe fallback keep only the
// option's low byte (0x1234 becomes 0x34), but serial passes 0x4F4F whole. HID gets neither param
// nor option, and the vendor route drops the option.
const NameRow kNameRows[] = {
    // serial, name unchanged, baud and parity passed on
    {"COM3", 9600, 'E', 2, "serial", {{"serial", "COM3", 9600, 'E', 0}}},
    {"com3", 9600, 'E', 2, "serial", {{"serial", "com3", 9600, 'E', 0}}},
    {"Com10", 115200, 'N', 2, "serial", {{"serial", "Com10", 115200, 'N', 0}}},
    {"com1", 38400, 0x4F4F, 2, "serial", {{"serial", "com1", 38400, 0x4F4F, 0}}},
    {"com", 9600, 0, 2, "serial", {{"serial", "com", 9600, 0, 0}}},
    // com6..com9: network aliases
    {"com6", 0xC0A80105, 'E', 2, "com6", {{"tcp", "IP192.168.1.5", 9500, kNoOption, 14}}},
    {"COM6", 0x0A000007, 0, 2, "com6", {{"tcp", "IP10.0.0.7", 9500, kNoOption, 14}}},
    {"com60", 0x7F000001, 0, 2, "com6", {{"tcp", "IP127.0.0.1", 9500, kNoOption, 14}}},
    {"com6x", 0xFFFFFFFF, 0, 2, "com6", {{"tcp", "IP255.255.255.255", 9500, kNoOption, 14}}},
    {"com7", 9, 0, 2, "com7", {{"tcp", "IP192.168.1.9", 5000, kNoOption, 14}}},
    {"Com7", 200, 0, 1, "com7", {{"tcp", "IP192.168.1.200", 5000, kNoOption, 14}}},
    {"com8", 4001, 0, 2, "com8", {{"tcp", "IP192.168.2.136", 4001, kNoOption, 14}}},
    {"com9", 1234, 'E', 2, "com9", {{"tcp", "IP192.168.1.20", 23, kNoOption, 12}}},
    {"COM99", 0, 0, 0, "com9", {{"tcp", "IP192.168.1.20", 23, kNoOption, 12}}},
    // usb and the vendor families: vendor driver with name and param
    {"usb1", 3, 'E', 2, "vendor", {{"vendor", "usb1", 3, 0, -1}}},
    {"USB", 0, 0, 1, "vendor", {{"vendor", "USB", 0, 0, -1}}},
    {"Vizorovo", 7, 0, 2, "vendor", {{"vendor", "Vizorovo", 7, 0, -1}}},
    {"zedodev2", 1, 0, 2, "vendor", {{"vendor", "zedodev2", 1, 0, -1}}},
    {"RIVAZA", 0, 0, 2, "vendor", {{"vendor", "RIVAZA", 0, 0, -1}}},
    // flash disk and CD-ROM: mass storage, with the pipe-service fallback on class 2 only
    {"flashdisk", 5, 0x1245, 2, "flashdisk",
     {{"flashdisk", "flashdisk", 5, 0x1245, -1}, {"pipe", "flashdisk", 5, 0x45, -1}}},
    {"FlashDisk1", 5, 0x1245, 1, "flashdisk", {{"flashdisk", "FlashDisk1", 5, 0x1245, -1}}},
    {"flashdisk", 5, 0x1245, 0, "flashdisk", {{"flashdisk", "flashdisk", 5, 0x1245, -1}}},
    {"flashdisk", 5, 0x1245, 255, "flashdisk", {{"flashdisk", "flashdisk", 5, 0x1245, -1}}},
    {"CDROM", 1, 'O', 2, "cdrom", {{"cdrom", "CDROM", 1, 'O', -1}, {"pipe", "CDROM", 1, 'O', -1}}},
    {"cdrom2", 1, 'O', 1, "cdrom", {{"cdrom", "cdrom2", 1, 'O', -1}}},
    // HID with the name alone
    {"HID1", 9600, 'E', 2, "hid", {{"hid", "HID1", 0, 0, -1}}},
    {"hid", 0, 0, 2, "hid", {{"hid", "hid", 0, 0, -1}}},
    // IP<address>: the unchanged name, port = param, low byte of option
    {"IP10.0.0.7", 8000, 0x1234, 2, "ip", {{"tcp", "IP10.0.0.7", 8000, 0x34, 12}}},
    {"ip127.0.0.1", 23, 0, 2, "ip", {{"tcp", "ip127.0.0.1", 23, 0, 12}}},
    {"iPcom6", 23, 0, 2, "ip", {{"tcp", "iPcom6", 23, 0, 12}}},
    // PC/SC with name, param, option
    {"ccid", 1, 2, 2, "pcsc", {{"pcsc", "ccid", 1, 2, -1}}},
    {"CCID1", 0, 0, 2, "pcsc", {{"pcsc", "CCID1", 0, 0, -1}}},
    // nothing matches
    {"xyz", 0, 0, 2, "none", {}},
    {"", 0, 0, 2, "none", {}},
    {"co", 0, 0, 2, "none", {}},
    {"i", 0, 0, 2, "none", {}},
    {" com3", 0, 0, 2, "none", {}},
    {"flash", 0, 0, 2, "none", {}},
};

// Builds a gtest-legal test name such as "serial_class2_COM3_0". Non-alphanumeric characters
// become underscores, and the row index is appended so that rows which would otherwise collide,
// such as the empty and single-letter names, stay unique.
std::string RowName(const ::testing::TestParamInfo<NameRow>& info) {
  std::string id = std::string(info.param.route) + "_class" +
                   std::to_string(info.param.platformClass) + "_";
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    id += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return id + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(OpenDispatch, NameRules, ::testing::ValuesIn(kNameRows), RowName);

TEST_F(DeviceLinkTest, SuccessfulOpenReturnsTheTransportsRecord) {
  // Every routed transport except serial and pipe succeeds here, so each name gets its first
  // transport's handle, and the kind that handle reports is checked per name.
  Rec().succeeding = {"tcp", "hid", "pcsc", "vendor", "flashdisk", "cdrom"};
  const struct {
    const char* name;
    std::uint8_t kind;
  } cases[] = {{"com6", 14}, {"com9", 12}, {"ip127.0.0.1", 12}, {"HID1", 5},
               {"ccid1", 13}, {"usb1", 1},  {"flashdisk", 4},   {"cdrom", 4}};
  for (const auto& c : cases) {
    DeviceHandle* h = DeviceOpen(c.name, 0, 0);
    // ASSERT stops this test at the first failed open so that h->kind is never read through an
    // invalid handle.
    ASSERT_TRUE(IsValidHandle(h)) << c.name;
    EXPECT_EQ(h->kind, c.kind) << c.name;
    EXPECT_EQ(DeviceClose(h), 0) << c.name;
  }
}

TEST_F(DeviceLinkTest, MassStorageSuccessNeedsNoFallback) {
  // With the mass-storage open succeeding, the pipe fallback must not run, even on class 2.
  Rec().succeeding = {"flashdisk"};
  DeviceHandle* h = DeviceOpen("flashdisk", 0, 0);
  ASSERT_TRUE(IsValidHandle(h));
  EXPECT_EQ(Rec().opens.size(), 1u);
  DeviceClose(h);
}

TEST_F(DeviceLinkTest, FallbackResultIsReturned) {
  // Only the fallback succeeds, so the cdrom open fails and the returned handle must come from the
  // second, pipe open.
  Rec().succeeding = {"pipe"};
  DeviceHandle* h = DeviceOpen("cdrom", 3, 'E');
  ASSERT_TRUE(IsValidHandle(h));
  ASSERT_EQ(Rec().opens.size(), 2u);
  EXPECT_EQ(Rec().opens[1].transport, "pipe");
  DeviceClose(h);
}

TEST_F(DeviceLinkTest, OpenAsksForThePlatformClassFirst) {
  // The platform class is queried once per call, even for a name that matches no transport.
  const int before = os.queries;
  EXPECT_EQ(DeviceOpen("xyz", 0, 0), kInvalidDeviceHandle);
  EXPECT_EQ(os.queries, before + 1);
}

TEST_F(DeviceLinkTest, NullNameFails) {
  // A null name fails before any transport is opened.
  EXPECT_EQ(DeviceOpen(nullptr, 0, 0), kInvalidDeviceHandle);
  EXPECT_TRUE(Rec().opens.empty());
}

TEST_F(DeviceLinkTest, ANullFromATransportIsReportedAsAllOnes) {
  // The HID transport reports failure as nullptr, and DeviceOpen must turn that into
  // kInvalidDeviceHandle rather than passing null through.
  devicelink::GetState().transports.hidOpen = [](const char*) -> DeviceHandle* {
    return nullptr;
  };
  EXPECT_EQ(DeviceOpen("hid1", 0, 0), kInvalidDeviceHandle);
}

// The transports of later issues are not built yet: their names fail with all-ones.
TEST(DeviceOpenUnbuiltTransports, EveryNameFailsWithAllOnes) {
  // A plain TEST has no fixture, so global state is reset and wired to simulators by hand, and
  // reset again at the end so that later tests start clean.
  devicelink::ResetState();
  platform::sim::SimOsVersion os;  // class 2, so the fallback is tried too
  platform::sim::SimByteStream stream;
  devicelink::GetState().platform.osVersion = &os;
  devicelink::GetState().platform.byteStream = &stream;
  // The network names reach simulated sockets where nobody listens: no test dials out.
  platform::sim::VirtualClock clock;
  platform::sim::SimSockets sockets(clock);
  devicelink::GetState().platform.clock = &clock;
  devicelink::GetState().platform.sockets = &sockets;
  // ccid1 reaches a simulated PC/SC service that knows no reader.
  platform::sim::SimPcsc pcsc;
  devicelink::GetState().platform.pcsc = &pcsc;
  devicelink::GetState().pcsc.diagnostics = nullptr;
  for (const char* name : {"HID1", "hid", "ccid", "ccid1", "xyz", "", "com3", "com6", "com9",
                           "IP127.0.0.1", "usb1", "flashdisk", "cdrom", "vizorovo"}) {
    DeviceHandle* h = DeviceOpen(name, 0, 0);
    EXPECT_EQ(h, kInvalidDeviceHandle) << name;
    // The failure value is the pointer with every bit set, which reads as -1 when cast to
    // intptr_t.
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(h), -1) << name;
    EXPECT_FALSE(IsValidHandle(h));
  }
  // No byte-stream port may remain open after the serial name fails.
  EXPECT_EQ(stream.OpenCount(), 0u);
  // Three names dial a socket: com6, com9 and the IP name. None of those sockets may remain open
  // afterwards.
  EXPECT_EQ(sockets.connects.size(), 3u);
  EXPECT_EQ(sockets.OpenCount(), 0u);
  devicelink::ResetState();
}

// ---- serial identification ----

class SerialIdentification : public DeviceLinkTest {
 protected:
  // Only the serial transport succeeds, so every test below starts from a probe open that works.
  void SetUp() override {
    DeviceLinkTest::SetUp();
    Rec().succeeding = {"serial"};
  }
  // Converts text to reply bytes without the terminating NUL.
  static Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }
  static const Bytes kFirst;
  static const Bytes kSecond;
};
// The two identification commands are five bytes each and differ only in their first byte.
const Bytes SerialIdentification::kFirst = {0x00, 0x19, 0x00, 0x00, 0x00};
const Bytes SerialIdentification::kSecond = {0x80, 0x19, 0x00, 0x00, 0x00};

TEST_F(SerialIdentification, RefusedFirstCommandFailsAndLeavesNoPortOpen) {
  // Status 0x6A86 refuses the first command, so the probe port is closed and nothing else is
  // opened.
  Rec().replies = {{0x6A86, {}}};
  EXPECT_EQ(DeviceOpen("COM3", 9600, 'E'), kInvalidDeviceHandle);
  ASSERT_EQ(Rec().opens.size(), 1u);
  EXPECT_EQ(Rec().opens[0], (OpenCall{"serial", "COM3", 9600, 'E', 0}));  // probe profile
  ASSERT_EQ(Rec().exchanges.size(), 1u);
  EXPECT_EQ(Rec().exchanges[0].routine, "serialShort");
  EXPECT_EQ(Rec().exchanges[0].cmd, kFirst);
  EXPECT_EQ(stream.OpenCount(), 0u);
}

TEST_F(SerialIdentification, LongFrameReaderYieldsKind10WithoutSecondCommand) {
  // An answer that begins with the 11-character prefix settles the kind at once: the port is
  // reopened with the working profile, and the second command is skipped.
  Rec().replies = {{0x9000, Text("RAZOR EVI-R V2.3")}};
  DeviceHandle* h = DeviceOpen("com3", 57600, 'N');
  ASSERT_TRUE(IsValidHandle(h));
  EXPECT_EQ(h->kind, kKindSerialLong);
  ASSERT_EQ(Rec().opens.size(), 2u);
  EXPECT_EQ(Rec().opens[0], (OpenCall{"serial", "com3", 57600, 'N', 0}));
  EXPECT_EQ(Rec().opens[1], (OpenCall{"serial", "com3", 57600, 'N', 1}));  // working profile
  ASSERT_EQ(Rec().exchanges.size(), 1u);
  // The probe port is closed before the working port is opened, so exactly one stream stays open,
  // and that one belongs to the handle.
  EXPECT_EQ(stream.OpenCount(), 1u);  // the probe port is closed, the working one open
  EXPECT_TRUE(stream.IsOpen(h->osHandle));
  EXPECT_EQ(DeviceClose(h), 0);
  EXPECT_EQ(stream.OpenCount(), 0u);
}

TEST_F(SerialIdentification, OtherReadersAreDecidedByTheSecondCommand) {
  // Any other answer leads to the second command, sent over the handle that is finally returned,
  // and a success answer yields the short kind.
  Rec().replies = {{0x9000, Text("RAZOR EVI-X")}, {0x9000, {}}};
  DeviceHandle* h = DeviceOpen("COM4", 9600, 'E');
  ASSERT_TRUE(IsValidHandle(h));
  EXPECT_EQ(h->kind, kKindSerialShort);
  ASSERT_EQ(Rec().exchanges.size(), 2u);
  EXPECT_EQ(Rec().exchanges[1].cmd, kSecond);
  EXPECT_EQ(Rec().exchanges[1].handle, h);
  EXPECT_EQ(stream.OpenCount(), 1u);
  DeviceClose(h);
}

TEST_F(SerialIdentification, RefusedSecondCommandFailsAndLeavesNoPortOpen) {
  // A refused second command fails even though both opens succeeded, and the open working port is
  // closed again.
  Rec().replies = {{0x9000, Text("READER")}, {0x6D00, {}}};
  EXPECT_EQ(DeviceOpen("COM4", 9600, 'E'), kInvalidDeviceHandle);
  EXPECT_EQ(Rec().exchanges.size(), 2u);
  EXPECT_EQ(Rec().opens.size(), 2u);
  EXPECT_EQ(stream.OpenCount(), 0u);
}

TEST_F(SerialIdentification, FailedWorkingOpenFails) {
  // Only the probe open may succeed, so the working open after a long-frame answer fails, and the
  // probe port must already be closed.
  Rec().serialOpensAllowed = 1;
  Rec().replies = {{0x9000, Text("RAZOR EVI-R")}};
  EXPECT_EQ(DeviceOpen("COM4", 9600, 'E'), kInvalidDeviceHandle);
  EXPECT_EQ(Rec().opens.size(), 2u);
  EXPECT_EQ(stream.OpenCount(), 0u);
}

TEST_F(SerialIdentification, FailedProbeOpenSendsNothing) {
  // With no transport succeeding, the probe open fails and no command is sent.
  Rec().succeeding = {};
  EXPECT_EQ(DeviceOpen("COM4", 9600, 'E'), kInvalidDeviceHandle);
  EXPECT_TRUE(Rec().exchanges.empty());
}

TEST_F(SerialIdentification, FirstCommandGoesToTheReaderItselfWithA260ByteBuffer) {
  // The configured target 0x33 is replaced only for the first exchange and is restored afterwards,
  // so the second exchange and the final handle carry 0x33.
  Rec().serialTarget = 0x33;
  Rec().replies = {{0x9000, {}}, {0x9000, {}}};
  DeviceHandle* h = DeviceOpen("COM4", 9600, 'E');
  ASSERT_TRUE(IsValidHandle(h));
  ASSERT_EQ(Rec().exchanges.size(), 2u);
  EXPECT_EQ(Rec().exchanges[0].targetDuringCall, 0x12);  // forced for the one exchange
  EXPECT_EQ(Rec().exchanges[0].capacity, 260u);
  EXPECT_EQ(Rec().exchanges[0].cmdLen, 5u);
  EXPECT_EQ(Rec().exchanges[1].targetDuringCall, 0x33);  // the second one is not forced
  EXPECT_EQ(Rec().exchanges[1].capacity, 260u);
  EXPECT_EQ(h->target, 0x33);
  DeviceClose(h);
}

TEST_F(SerialIdentification, ShortAnswerIsNoLongFrameReader) {
  // "RAZOR" alone (5 bytes) does not begin with the 11 characters.
  Rec().replies = {{0x9000, Text("RAZOR")}, {0x9000, {}}};
  DeviceHandle* h = DeviceOpen("COM4", 9600, 'E');
  ASSERT_TRUE(IsValidHandle(h));
  EXPECT_EQ(h->kind, kKindSerialShort);
  EXPECT_EQ(Rec().exchanges.size(), 2u);
  DeviceClose(h);
}

TEST_F(SerialIdentification, NamesComSixToNineNeverReachTheSerialPort) {
  // Any name with a com6 to com9 prefix takes a network route. The return value is ignored because
  // only the opens that were made are checked here.
  for (const char* name : {"com6", "com7", "com8", "com9", "COM60", "com6x"}) {
    DeviceOpen(name, 0, 0);
  }
  for (const auto& call : Rec().opens) EXPECT_EQ(call.transport, "tcp") << call;
}

}  // namespace
}  // namespace dltest
