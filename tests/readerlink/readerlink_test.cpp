// readerlink: APDU and script parsing, status names by transport kind, the listing over
// simulated facilities, and the program run as a child process against the reader emulator
// on loopback TCP (arguments, malformed input, exit codes, JSON, trace, record).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/state.h"
#include "platform/sim/hid.h"
#include "platform/sim/pcsc.h"
#include "platform/sim/scsi.h"
#include "support/emulator_process.h"
#include "support/temp_folder.h"
#include "run_readerlink.h"
#include "tools/readerlink/apdu.h"
#include "tools/readerlink/listing.h"
#include "tools/readerlink/status.h"

namespace {

namespace fs = std::filesystem;
using readerlink::Bytes;
using readerlinktest::Outcome;
using readerlinktest::RunReaderlink;

// Each case gives the text and either the bytes or the exact error. Hex digits may be split
// anywhere by spaces or tabs and either case is read, so " 0 0B0\t00 0004 " becomes 00 B0 00 00
// 04. The expected results show how the fifth byte is checked once data follows it: with 7 bytes
// and Lc = 02 the 2 data bytes match, and with 8 bytes one extra byte (Le) is allowed. Lc = 03
// with 2 following, or Lc = 01 with 3 following, is refused, while a 5-byte or 1-byte text is not
// checked against Lc.
TEST(ReaderlinkParsing, Apdus) {
  struct Case {
    const char* text;
    Bytes bytes;
    const char* error;  // "" when the text is good
  } cases[] = {
      {"00B0000004", {0x00, 0xB0, 0x00, 0x00, 0x04}, ""},
      {"00 b0 00 00 04", {0x00, 0xB0, 0x00, 0x00, 0x04}, ""},
      {" 0 0B0\t00 0004 ", {0x00, 0xB0, 0x00, 0x00, 0x04}, ""},
      {"00 A4 04 00 02 3F 00", {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00}, ""},
      {"00 A4 04 00 02 3F 00 00", {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00, 0x00}, ""},  // + Le
      {"19", {0x19}, ""},
      {"00B000004", {}, "odd number of hex digits (9)"},
      {"00 B0 0G 00", {}, "'G' at column 8 is not a hex digit"},
      {"00 A4 04 00 03 3F 00", {}, "length byte Lc = 03 announces 3 data bytes, but 2 follow"},
      {"00 A4 04 00 01 3F 00 00", {}, "length byte Lc = 01 announces 1 data bytes, but 3 follow"},
      {"", {}, "empty APDU"},
      {"   ", {}, "empty APDU"},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto apdu = readerlink::ParseApdu(c.text, &error);
    // An empty expected error selects the success branch. ASSERT_TRUE ends the whole test at the
    // first good text that fails to parse, so later cases are not reached.
    if (c.error[0] == '\0') {
      ASSERT_TRUE(apdu) << c.text << ": " << error;
      EXPECT_EQ(*apdu, c.bytes) << c.text;
    } else {
      EXPECT_FALSE(apdu) << c.text;
      EXPECT_EQ(error, c.error) << c.text;
    }
  }
  std::string error;
  // 512 'A' digits make 256 bytes, one over the 255 a command may have.
  EXPECT_FALSE(readerlink::ParseApdu(std::string(2 * 256, 'A'), &error));
  EXPECT_EQ(error, "256 bytes; a command has at most 255");
}

// Script lines are numbered from 1 and include comment and blank lines. A '#' starts a comment
// even after an APDU, CRLF endings are accepted, and RESET is matched in any case. Nothing after
// exit is parsed, which is why the malformed "00 ZZ" on the last line raises no error.
TEST(ReaderlinkParsing, Scripts) {
  std::string error;
  const auto steps = readerlink::ParseScript(
      "# a comment\n\n00 B0 00 00 04  # read\r\nRESET\n80CA000005\nexit\n00 ZZ\n", &error);
  ASSERT_TRUE(steps) << error;
  ASSERT_EQ(steps->size(), 4u);  // nothing after exit is read
  using Kind = readerlink::ScriptStep::Kind;
  EXPECT_EQ((*steps)[0].kind, Kind::kApdu);
  EXPECT_EQ((*steps)[0].line, 3);
  EXPECT_EQ((*steps)[0].apdu, (Bytes{0x00, 0xB0, 0x00, 0x00, 0x04}));
  EXPECT_EQ((*steps)[1].kind, Kind::kReset);
  EXPECT_EQ((*steps)[2].line, 5);
  EXPECT_EQ((*steps)[3].kind, Kind::kExit);

  EXPECT_FALSE(readerlink::ParseScript("00B0000004\n\n00 B0 0\n", &error));
  EXPECT_EQ(error, "line 3: odd number of hex digits (5)");

  // A reset is warm unless it says cold.
  const auto resets = readerlink::ParseScript("reset\nreset warm\nReset  Cold # power off\n", &error);
  ASSERT_TRUE(resets) << error;
  ASSERT_EQ(resets->size(), 3u);
  EXPECT_FALSE((*resets)[0].cold);
  EXPECT_FALSE((*resets)[1].cold);
  EXPECT_TRUE((*resets)[2].cold);
  EXPECT_EQ((*resets)[2].kind, Kind::kReset);
  // Any argument other than warm or cold is refused, and the message quotes it.
  EXPECT_FALSE(readerlink::ParseScript("reset hot\n", &error));
  EXPECT_EQ(error, "line 1: reset takes 'warm' or 'cold', not 'hot'");
}

// The caller supplies the source, and DescribeStatus only carries it through. The source decides
// the format: card values print as two spaced bytes and a meaning, library values as 0x plus hex
// and "(DeviceLink)". The same 0x6FF0 reads as the library's "no valid answer" or as the card's
// "unknown status word" depending only on the source given. 0x6A86 on kKindSerialShort shows that
// the command bytes count too: with the rate command (00 16 01 00 00) it is the library's
// unsupported rate code, and with a read it is the card's wrong P1-P2.
TEST(ReaderlinkStatus, TheLibrarySaysTheSourceAndTheKindNamesTheLibrarysValues) {
  using readerlink::StatusSource;
  const Bytes read = {0x00, 0xB0, 0x00, 0x00, 0x04};
  const Bytes rate = {0x00, 0x16, 0x01, 0x00, 0x00};
  struct Case {
    // Transport kind of the reader, which picks the set of library values to name.
    std::uint8_t kind;
    std::uint32_t status;
    Bytes command;
    StatusSource source;
    // Whether the result counts as success. Only 90 00 and 61 xx do here: 61 10 reports 0x10 = 16
    // bytes still available.
    bool success;
    const char* line;
  } cases[] = {
      {kKindNetworkPlain, 0x9000, read, StatusSource::kCard, true, "90 00: normal processing"},
      {kKindPcsc, 0x6110, read, StatusSource::kCard, true, "61 10: 16 response bytes still available"},
      {kKindPcsc, 0x6A82, read, StatusSource::kCard, false, "6A 82: file not found"},
      {kKindPcsc, 0x63C2, read, StatusSource::kCard, false, "63 C2: warning: counter 2"},
      {kKindPcsc, 0x6C10, read, StatusSource::kCard, false, "6C 10: wrong Le field: 16 bytes available"},
      {kKindNetworkPlain, 0x6FF0, read, StatusSource::kLibrary, false,
       "0x6FF0: no valid answer from the reader (DeviceLink)"},
      // The same value from a network reader's card is the card's.
      {kKindNetworkPlain, 0x6FF0, read, StatusSource::kCard, false, "6F F0: unknown status word"},
      {kKindPcsc, 0x6FF0, read, StatusSource::kCard, false, "6F F0: unknown status word"},
      {kKindSerialShort, 0x6A86, rate, StatusSource::kLibrary, false,
       "0x6A86: unsupported rate code (DeviceLink)"},
      {kKindSerialShort, 0x6A86, read, StatusSource::kCard, false, "6A 86: incorrect parameters P1-P2"},
      {kKindSerialShort, 0x0042, read, StatusSource::kCard, false,
       "0x0042: reader frame status without a status word"},
      {kKindHidFixedAddress, 0x6FF2, read, StatusSource::kLibrary, false,
       "0x6FF2: no input report within the time limit (DeviceLink)"},
      {kKindMassStorage, 0xFFFE, read, StatusSource::kLibrary, false,
       "0xFFFE: the reader stayed busy (DeviceLink)"},
      {kKindVendorRestart, 0x5151, read, StatusSource::kLibrary, false,
       "0x5151: the reader has been restarted; reopen it (DeviceLink)"},
      {kKindPcsc, 0x80100069, read, StatusSource::kLibrary, false,
       "0x80100069: SCARD_W_REMOVED_CARD, the card has been removed (DeviceLink)"},
      {kKindPcsc, 0x9999, read, StatusSource::kLibrary, false,
       "0x9999: the card's answer is shorter than a status word (DeviceLink)"},
      {kKindNetworkEnveloped, 0xFFFF, read, StatusSource::kLibrary, false,
       "0xFFFF: no answer, or a fault in the exchange (DeviceLink)"},
      {kKindNetworkEnveloped, 0xFFFA, read, StatusSource::kLibrary, false,
       "0xFFFA: the command is longer than the transport carries; nothing was sent (DeviceLink)"},
  };
  // Only source, success and the formatted line are compared; other fields of the result are not
  // checked.
  for (const auto& c : cases) {
    const auto info = readerlink::DescribeStatus(c.kind, c.status, c.command, c.source);
    EXPECT_EQ(info.source, c.source) << c.line;
    EXPECT_EQ(info.success, c.success) << c.line;
    EXPECT_EQ(readerlink::StatusLine(info), c.line);
  }
}

using testsupport::TempFolder;

// A temporary dev folder and a ports alias folder under XDG_CONFIG_HOME stand in for the system.
// Simulated HID, PC/SC and SCSI facilities are plugged into DeviceLink's global state for one
// FindReaders call, and the state is reset afterwards. The expected order is HID, PC/SC, serial,
// vendor driver, then mass storage.
TEST(ReaderlinkList, FindsSimulatedReadersAndNamesThem) {
  TempFolder tmp;
  const std::string dev = tmp.path() + "/dev";
  fs::create_directories(dev);
  fs::create_directories(tmp.path() + "/config/readerdemo/ports");
  // The device nodes are empty regular files. The expectations name zedodev2 as usb2 and rivaza12
  // as usb12, and neither doraz2 nor dorazX appears among the readers.
  for (const char* node : {"ttyUSB0", "ttyACM1", "doraz2", "zedodev2", "rivaza12", "dorazX"}) {
    std::ofstream(dev + "/" + node);
  }
  // A com alias pointing at an existing node makes the reader com3, listed as serial with the
  // node's path.
  fs::create_symlink(dev + "/ttyUSB0", tmp.path() + "/config/readerdemo/ports/com3");
  // ttyS0 is never created, yet com7 is reported as unused (com6 to com9 are network names) rather
  // than as missing.
  fs::create_symlink(dev + "/ttyS0", tmp.path() + "/config/readerdemo/ports/com7");
  fs::create_symlink(dev + "/ttyS4", tmp.path() + "/config/readerdemo/ports/com5");  // missing
  // Names the port numbers cannot carry, or that DeviceLink would never look up: listed as
  // not usable, never read by a part of their digits (2^32 + 2 is not com2).
  for (const char* odd : {"com99999999999999999999", "com4294967298", "com04"}) {
    // All three aliases lead to ttyACM1, yet ttyACM1 is still reported as having no com alias, so
    // an unusable alias does not count as one.
    fs::create_symlink(dev + "/ttyACM1", tmp.path() + "/config/readerdemo/ports/" + odd);
  }
  // setenv changes the whole process's environment, so it is undone right after the listing.
  setenv("XDG_CONFIG_HOME", (tmp.path() + "/config").c_str(), 1);

  platform::sim::SimHidDevices hid;
  // A default simulated device, listed as hid1 with 163c:0a01. The second device, with usagePage
  // 0x01 and usage 0x02, is not in the expected listing.
  hid.Add({});
  platform::sim::SimHidDevice mouse;
  mouse.usagePage = 0x01;
  mouse.usage = 0x02;
  hid.Add(mouse);
  platform::sim::SimPcsc pcsc;
  platform::sim::SimPcscReader full;
  full.name = "Virtual PCD 00 00";
  // PC/SC readers are numbered ccid1, ccid2 in the order they are added, and each detail says
  // whether a card is present.
  pcsc.AddReader(full);
  platform::sim::SimPcscReader empty;
  empty.name = "Virtual PCD 00 01";
  empty.cardPresent = false;
  pcsc.AddReader(empty);
  // Mass-storage readers by the instance id the transport finds them by.
  platform::sim::SimScsiDevices scsi;
  platform::sim::SimScsiDevice disk;
  disk.instance = "USBSTOR\\DISK&VEN_RDX&PROD_READER&REV_1.00\\0001&0";
  scsi.Add(disk);
  platform::sim::SimScsiDevice cdrom;
  cdrom.instance = "USBSTOR\\CDROM&VEN_RDX&PROD_READER&REV_1.00\\0002&0";
  // The CD-ROM class makes this device cdrom1, while the default disk becomes flashdisk1.
  cdrom.storageClass = platform::StorageClass::kCdrom;
  scsi.Add(cdrom);
  // The state is reset before the pointers are installed, and again straight after the call. This
  // keeps earlier state out and stops the pointers to these local objects from outliving them.
  devicelink::ResetState();
  devicelink::GetState().platform.hid = &hid;
  devicelink::GetState().platform.pcsc = &pcsc;
  devicelink::GetState().platform.scsi = &scsi;
  const readerlink::Listing listing = readerlink::FindReaders(dev);
  devicelink::ResetState();
  unsetenv("XDG_CONFIG_HOME");

  std::vector<std::string> lines;
  // Each reader is flattened to "name transport detail" so the whole listing compares in one
  // EXPECT_EQ.
  for (const auto& r : listing.readers) lines.push_back(r.name + " " + r.transport + " " + r.detail);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "hid1 HID 163c:0a01 \\\\?\\HID#VID_163C&PID_0A01#SIM0#",
                       "ccid1 PC/SC Virtual PCD 00 00 (card present)",
                       "ccid2 PC/SC Virtual PCD 00 01 (no card)",
                       "com3 serial " + dev + "/ttyUSB0",
                       "com5 serial " + dev + "/ttyS4 (missing: the alias leads nowhere)",
                       "usb2 vendor driver " + dev + "/zedodev2",
                       "usb12 vendor driver " + dev + "/rivaza12",
                       "flashdisk1 mass storage USBSTOR\\DISK&VEN_RDX&PROD_READER&REV_1.00\\0001&0",
                       "cdrom1 mass storage USBSTOR\\CDROM&VEN_RDX&PROD_READER&REV_1.00\\0002&0",
                   }));
  const std::string ports = tmp.path() + "/config/readerdemo/ports/";
  const std::string unusable =
      " is not usable: an alias is named com1 to com100000, lower case, without leading zeros";
  // The notes cover the node without an alias (with the ln command to make one), the unused alias,
  // each unusable alias and the reminder that network readers are never searched for.
  std::vector<std::string> expected = {
                       dev + "/ttyACM1 has no com alias: ln -s " + dev + "/ttyACM1 " + ports + "comN",
                       "alias com7 is unused: com6 to com9 name network readers",
                       "alias " + ports + "com04" + unusable,
                       "alias " + ports + "com4294967298" + unusable,
                       "alias " + ports + "com99999999999999999999" + unusable,
                       "network readers are not searched for: name one ipHOST:PORT (enveloped "
                       "frames, e.g. ip127.0.0.1:9500) or com6 --param HOST (plain frames, port 9500)",
                   };
  // The folder is read in the file system's order.
  std::vector<std::string> notes = listing.notes;
  std::sort(notes.begin(), notes.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(notes, expected);
  // Nothing of the service is left behind.
  EXPECT_EQ(pcsc.LiveContexts(), 0u);
  EXPECT_EQ(pcsc.LiveLists(), 0u);

  // Without the service the listing says so and goes on.
  pcsc.establishFailure = platform::kPcscNoService;
  devicelink::GetState().platform.hid = &hid;
  devicelink::GetState().platform.pcsc = &pcsc;
  devicelink::GetState().platform.scsi = &scsi;
  const readerlink::Listing without = readerlink::FindReaders(dev);
  devicelink::ResetState();
  // front() expects at least one note; the no-service note must come first.
  EXPECT_EQ(without.notes.front(), "pcscd is not running: no PC/SC readers listed");
}

// ---------------------------------------------------------------------------------------
// The program

class ReaderlinkProgram : public ::testing::Test {
 protected:
  // Port 0 lets the system choose a free port. Ready() is expected to end in ":PORT", and port_
  // takes the text after the last colon.
  void SetUp() override {
    ASSERT_TRUE(emulator_.Start({"--tcp", "envelope", "--listen", "127.0.0.1:0", "--rules",
                                 Rules()}))
        << emulator_.Error();
    port_ = emulator_.Ready().substr(emulator_.Ready().rfind(':') + 1);
  }

  // "80 CA" has two answers separated by '|'. The tests show successive matching commands get 01
  // 02 and then 03 04. Commands no rule matches get the emulator's own answers, for example 00 B0
  // 00 00 04 gets 00 01 02 03.
  std::string Rules() {
    const std::string file = tmp_.path() + "/card.rules";
    std::ofstream(file) << "00 A4 04 00 -> 6A 82\n"
                           "80 CA -> 01 02 90 00 | 03 04 90 00\n"
                           "80 F0 -> 6F F0   # a status word the library also uses\n";
    return file;
  }

  // The port goes through --param, not in the name, so Send covers the ipHOST --param PORT form.
  std::vector<std::string> Send(std::vector<std::string> apdus) {
    std::vector<std::string> args = {"send", "ip127.0.0.1", "--param", port_};
    args.insert(args.end(), apdus.begin(), apdus.end());
    return args;
  }

  // tmp_ holds the rules file. Declared first, it is destroyed after emulator_.
  TempFolder tmp_;
  testsupport::EmulatorProcess emulator_;
  std::string port_;
};

// Each exchange prints "> " and the command, "< " and the data when there is any, then the status
// line. The second answer is a bare 61 03, so it has no "< " line. The exit code is 0 because 61
// xx counts as success.
TEST_F(ReaderlinkProgram, SendsAndNamesTheStatus) {
  const Outcome o = RunReaderlink(Send({"00B0000004", "00 CA 00 00 03", "00 C0 00 00 03"}));
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(o.out,
            "> 00 B0 00 00 04\n< 00 01 02 03\n90 00: normal processing\n"
            "> 00 CA 00 00 03\n61 03: 3 response bytes still available\n"
            "> 00 C0 00 00 03\n< 00 01 02\n90 00: normal processing\n");
}

// Exit 1 is a card status that is not a success (6A 82 from the select), 2 is a reader that cannot
// be opened (nothing listens on port 1), and 3 is every usage error. With --json a failed open
// still writes the reason line to standard error.
TEST_F(ReaderlinkProgram, ExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string errContains;
  } cases[] = {
      {Send({"00 A4 04 00 02 3F 00", "00B0000001"}), 1, ""},
      {{"send", "ip127.0.0.1", "--param", "1", "00B0000001"}, 2,
       "cannot open ip127.0.0.1: tried network reader 127.0.0.1:1, enveloped frames\n"
       "readerlink: reason: connection refused: 127.0.0.1:1\n"
       "readerlink: hint: is the reader or reader-emulator listening there?\n"},
      {{"--json", "send", "ip127.0.0.1", "--param", "1", "00B0000001"}, 2,
       "readerlink: reason: connection refused: 127.0.0.1:1\n"},
      {{"send", "xyz", "00B0000001"}, 3, "no transport takes the name 'xyz'"},
      {Send({"00B0000001", "00 B0 0"}), 3, "APDU 2 ('00 B0 0'): odd number of hex digits (5)"},
      {Send({"00 A4 04 00 05 3F 00"}), 3, "Lc = 05 announces 5 data bytes, but 2 follow"},
      {{"send", "ip127.0.0.1"}, 3, "send needs a reader name and at least one APDU"},
      {{"frobnicate"}, 3, "unknown command 'frobnicate'"},
      {{"--baud", "9600", "--param", "1", "list"}, 3, "--param and --baud"},
      {{"--parity", "X", "list"}, 3, "bad value for --parity"},
      {{"--record"}, 3, "--record needs a value"},
  };
  for (const auto& c : cases) {
    const Outcome o = RunReaderlink(c.args);
    EXPECT_EQ(o.exitCode, c.exitCode) << c.args[0] << " " << o.err;
    // find("") always succeeds, so the first case checks only the exit code.
    EXPECT_NE(o.err.find(c.errContains), std::string::npos) << o.err;
  }
  // The JSON object of a failed open carries the reason and the hint.
  const Outcome refused = RunReaderlink({"--json", "send", "ip127.0.0.1", "--param", "1", "00B0000001"});
  EXPECT_NE(refused.out.find(",\"reason\":\"connection refused: 127.0.0.1:1\",\"hint\":\"is the "
                             "reader or reader-emulator listening there?\""),
            std::string::npos)
      << refused.out;
  // A malformed APDU stops everything before the reader is opened: nothing reached the card.
  const Outcome bad = RunReaderlink(Send({"00B0000001", "00 B0 0"}));
  // Standard output stays empty, not even the first APDU's exchange, because every APDU is parsed
  // before the reader is opened.
  EXPECT_TRUE(bad.out.empty());
}

// Names as engineers type them: a name DeviceLink would read only by its beginning is
// refused, as are options that cannot apply; every usage error is exit 3 and sends nothing.
TEST_F(ReaderlinkProgram, NamesAndOptionsAsTyped) {
  // Each case must end with exit 3, a standard error starting "readerlink: ", the expected text,
  // and nothing on standard output. For example, COM60 and com999999999999 are refused because
  // they would be taken as com6 and com9, and hid0 falls outside 1 to 255. --timeout is refused
  // for transports whose exchange has no millisecond limit.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"send", "com999999999999", "00B0000001"},
       "'com999999999999' would be read as com9: did you mean com9?"},
      {{"send", "COM60", "00B0000001"}, "'COM60' would be read as com6: did you mean com6?"},
      {{"send", "ccid10", "00B0000001"}, "'ccid10' would be read as ccid1: did you mean ccid1?"},
      {{"send", "ccid1x", "00B0000001"}, "'ccid1x' would be read as ccid1: did you mean ccid1?"},
      {{"send", "hid2b", "00B0000001"}, "'hid2b' would be read as hid2: did you mean hid2?"},
      {{"send", "hid0", "00B0000001"}, "'hid0' is no reader name: hid takes a number 1 to 255 (hid1)"},
      {{"send", "com100001", "00B0000001"},
       "'com100001' is no serial port: a serial port is named com1 to com100000 (com6 to com9 "
       "name network readers)"},
      {{"send", "ip127.0.0.1", "00B0000001"},
       "'ip127.0.0.1' needs a port: ip127.0.0.1:PORT (or --param PORT)"},
      {{"send", "ip127.0.0.1:70000", "00B0000001"}, "the port after ':' is a number 0 to 65535"},
      {{"send", "ip127.0.0.1:9", "--param", "9", "00B0000001"}, "give it once"},
      {{"send", "ipreader:9", "00B0000001"}, "'reader' is not an IPv4 address"},
      {{"--baud", "0", "send", "com3", "00B0000001"}, "bad value for --baud: '0' (a rate in baud, above 0)"},
      {{"--param", "0", "send", "com3", "00B0000001"},
       "a serial reader needs a rate above 0 baud: give --baud (9600 when left out)"},
      {{"--timeout", "100", "send", "ccid1", "00B0000001"},
       "--timeout cannot apply to ccid1: PC/SC's SCardTransmit has no time limit"},
      {{"--timeout", "100", "send", "flashdisk1", "00B0000001"},
       "--timeout cannot apply to flashdisk1: the mass-storage transport counts whole seconds per command"},
      {{"--timeout", "100", "send", "usb1", "00B0000001"},
       "--timeout cannot apply to usb1: the vendor driver's exchange has no time limit of its own"},
      {{"--timeout", "0", "list"}, "bad value for --timeout: '0' (milliseconds, above 0)"},
  };
  for (const auto& c : cases) {
    const Outcome o = RunReaderlink(c.args);
    // c.args[1] only labels the failure: for the --timeout case it is the value "0".
    EXPECT_EQ(o.exitCode, 3) << c.args[1] << " " << o.err;
    EXPECT_EQ(o.err.rfind("readerlink: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "") << c.args[1];
  }

  // ipHOST:PORT is ipHOST --param PORT.
  const Outcome both = RunReaderlink({"send", "ip127.0.0.1:" + port_, "00B0000004"});
  EXPECT_EQ(both.exitCode, 0) << both.err;
  EXPECT_EQ(both.out, "> 00 B0 00 00 04\n< 00 01 02 03\n90 00: normal processing\n");

  // With --json a usage error is an object on standard output too.
  const Outcome json = RunReaderlink({"--json", "send", "ccid10", "00B0000001"});
  EXPECT_EQ(json.exitCode, 3);
  EXPECT_EQ(json.out, "{\"type\":\"usage\",\"exit\":3,\"error\":\"'ccid10' would be read as "
                      "ccid1: did you mean ccid1?\"}\n");
  // --json is already in force when the unknown option is met, so even this early error is a JSON
  // object.
  const Outcome early = RunReaderlink({"--json", "--frobnicate"});
  EXPECT_EQ(early.out, "{\"type\":\"usage\",\"exit\":3,\"error\":\"unknown option --frobnicate\"}\n");

  const Outcome version = RunReaderlink({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // Only the "readerlink " prefix and at least one digit are required; the version itself is not
  // pinned.
  EXPECT_EQ(version.out.rfind("readerlink ", 0), 0u) << version.out;
  EXPECT_NE(version.out.find_first_of("0123456789"), std::string::npos) << version.out;
}

// Without --raw, a wrong Lc is a usage error (exit 3); with it the same bytes reach the emulator.
TEST_F(ReaderlinkProgram, RawApdusAndStoppingAtTheFirstError) {
  // --raw leaves the length and Lc to the card: a wrong Lc reaches it.
  const Outcome refused = RunReaderlink(Send({"00 A4 04 00 05 3F 00"}));
  EXPECT_EQ(refused.exitCode, 3);
  const Outcome raw = RunReaderlink({"--raw", "send", "ip127.0.0.1", "--param", port_, "00 A4 04 00 05 3F 00"});
  EXPECT_EQ(raw.out.rfind("> 00 A4 04 00 05 3F 00\n", 0), 0u) << raw.out << raw.err;
  // The transport's own limit still holds: 256 bytes do not fit its length field, and
  // DeviceLink refuses them before anything is sent.
  const Outcome tooLong = RunReaderlink({"--raw", "send", "ip127.0.0.1", "--param", port_,
                                         "00D60000FF" + std::string(2 * 251, 'A')});
  EXPECT_EQ(tooLong.exitCode, 4) << tooLong.err;
  EXPECT_NE(tooLong.out.find("0xFFFA: "), std::string::npos) << tooLong.out;

  // -e stops a script at the first answer that is not a success.
  const std::string script = "00A4040000\n80CA000002\n";
  // The second argument is standard input: run without a script file reads the script from there.
  // Without -e both lines are sent even though the first gets 6A 82.
  const Outcome all = RunReaderlink({"run", "ip127.0.0.1", "--param", port_}, script);
  EXPECT_NE(all.out.find("> 80 CA 00 00 02"), std::string::npos) << all.out;
  for (const char* option : {"-e", "--stop-on-error"}) {
    const Outcome stopped = RunReaderlink({option, "run", "ip127.0.0.1", "--param", port_}, script);
    EXPECT_EQ(stopped.exitCode, 1);
    // Both spellings stop after the select's 6A 82, so 80 CA is never sent and the exit code is 1.
    EXPECT_EQ(stopped.out, "> 00 A4 04 00 00\n6A 82: file not found\n") << option;
  }
}

// Standard output a pipe whose reader has gone (`readerlink … | head -1` once head has
// ended): readerlink ends with its own status at the first failed write, never by SIGPIPE,
// and sends nothing more to the reader.
TEST_F(ReaderlinkProgram, StopsAtTheFirstFailedWriteToItsOutput) {
  // Twenty APDUs with --trace, so every frame is logged on standard error and the frames that were
  // sent can be counted there.
  std::vector<std::string> args = Send(std::vector<std::string>(20, "00B0000001"));
  args.insert(args.begin(), "--trace");
  readerlinktest::RunAs closed;
  // outputClosed makes RunReaderlink start the child with a standard output nobody reads. The
  // child must exit with status 5 and no signal.
  closed.outputClosed = true;
  const Outcome o = RunReaderlink(args, "", closed);
  EXPECT_EQ(o.signal, 0) << "ended by a signal";
  EXPECT_EQ(o.exitCode, 5) << o.err;
  EXPECT_NE(o.err.find("readerlink: cannot write to standard output: Broken pipe"), std::string::npos)
      << o.err;
  // The trace on standard error shows one request: the first report failed, nothing followed.
  std::size_t requests = 0;
  // Counts each " > " in the trace. ++at moves past the start of a match so the next search finds
  // the following one.
  for (std::size_t at = 0; (at = o.err.find(" > ", at)) != std::string::npos; ++at) ++requests;
  EXPECT_EQ(requests, 1u) << o.err;

  // The same for list, the usage text, and watch (which would otherwise run on unread).
  for (const char* other : {"list", "--help", "watch"}) {
    const Outcome listed = RunReaderlink({other}, "", closed);
    EXPECT_EQ(listed.signal, 0) << other;
    EXPECT_EQ(listed.exitCode, 5) << other;
  }
}

TEST_F(ReaderlinkProgram, LibraryFailureOutranksCardStatus) {
  // The emulator is restarted without rules and with a fault that closes the connection, as the
  // reason line below shows. port_ is updated because the new process listens on a new port.
  emulator_.Stop();
  ASSERT_TRUE(emulator_.Start({"--tcp", "envelope", "--listen", "127.0.0.1:0", "--fault",
                               "close@2"}))
      << emulator_.Error();
  port_ = emulator_.Ready().substr(emulator_.Ready().rfind(':') + 1);
  const Outcome o = RunReaderlink(Send({"00A4040000", "00B0000001", "00B0000001"}));
  // Exit 4 for the library's failure is expected, not 1 for a card status.
  EXPECT_EQ(o.exitCode, 4) << o.out;
  EXPECT_NE(o.out.find("0x6FF0: no valid answer from the reader (DeviceLink)"), std::string::npos)
      << o.out;
  // Why: the emulator's fault closed the connection.
  EXPECT_NE(o.err.find("readerlink: reason: the reader closed the connection\n"), std::string::npos)
      << o.err;
}

TEST_F(ReaderlinkProgram, ACardsAnswerThatTheLibraryAlsoUsesIsTheCards) {
  // DeviceLink says where the 6F F0 came from; the kind of the reader (network) would have
  // made it the library's "no valid answer".
  const Outcome o = RunReaderlink(Send({"80F0000000"}));
  EXPECT_EQ(o.exitCode, 1) << o.out << o.err;
  EXPECT_EQ(o.out, "> 80 F0 00 00 00\n6F F0: unknown status word\n");
  const Outcome json = RunReaderlink({"--json", "send", "ip127.0.0.1", "--param", port_, "80F0000000"});
  // With --json the source is named directly, so the 6F F0 is marked as the card's.
  EXPECT_NE(json.out.find("\"source\":\"card\""), std::string::npos) << json.out;
}

TEST_F(ReaderlinkProgram, ScriptsFromStandardInputWithJsonTraceAndRecord) {
  const std::string record = tmp_.path() + "/session.rules";
  const Outcome o = RunReaderlink(
      {"--json", "--trace", "--record", record, "run", "ip127.0.0.1", "--param", port_},
      "# script\n80 CA 00 00 02\nreset\n80CA000002\n00 A4 04 00 02 3F 00\nexit\n00B0000001\n");
  EXPECT_EQ(o.exitCode, 1) << o.err;

  std::vector<std::string> lines;
  std::istringstream in(o.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u) << o.out;
  // Kind 12 is the kind this network-reader name is opened with.
  EXPECT_EQ(lines[0].rfind("{\"type\":\"open\",\"name\":\"ip127.0.0.1\",\"ok\":true,\"kind\":12,", 0), 0u);
  // status is decimal: 36864 = 0x9000, shown again as "90 00".
  EXPECT_EQ(lines[1].rfind("{\"type\":\"exchange\",\"line\":2,\"command\":\"80CA000002\","
                           "\"response\":\"0102\",\"status\":36864,\"code\":\"90 00\","
                           "\"meaning\":\"normal processing\",\"source\":\"card\",\"ms\":",
                           0),
            0u)
      << lines[1];
  EXPECT_EQ(lines[2].rfind("{\"type\":\"reset\",\"line\":3,\"ok\":true", 0), 0u);
  // After the reset, the repeated 80 CA 00 00 02 gets the rule's second answer, 03 04.
  EXPECT_NE(lines[3].find("\"response\":\"0304\""), std::string::npos);
  // The 6A 82 makes the session exit with 1, as checked above.
  EXPECT_NE(lines[4].find("\"code\":\"6A 82\",\"meaning\":\"file not found\""), std::string::npos);

  // The trace shows every frame both ways, each with its time.
  EXPECT_NE(o.err.find(" tcp      > "), std::string::npos) << o.err;
  EXPECT_NE(o.err.find(" tcp      < "), std::string::npos) << o.err;

  std::ifstream recorded(record);
  std::string text((std::istreambuf_iterator<char>(recorded)), std::istreambuf_iterator<char>());
  // The record stores the full command, spaced, with every answer it got in order and joined by "
  // | ".
  EXPECT_NE(text.find("00 A4 04 00 02 3F 00 -> 6A 82\n"), std::string::npos) << text;
  EXPECT_NE(text.find("80 CA 00 00 02 -> 01 02 90 00 | 03 04 90 00\n"), std::string::npos) << text;

  // The record replays without the card: the same answers come back from the rules alone.
  testsupport::EmulatorProcess replay;
  // A fresh emulator on the recorded rules must give the same three answers, including 03 04 for
  // the second 80 CA.
  ASSERT_TRUE(replay.Start({"--tcp", "envelope", "--listen", "127.0.0.1:0", "--rules", record}))
      << replay.Error();
  const std::string port = replay.Ready().substr(replay.Ready().rfind(':') + 1);
  const Outcome again = RunReaderlink({"send", "ip127.0.0.1", "--param", port, "80CA000002",
                                       "80CA000002", "00A40400023F00"});
  EXPECT_EQ(again.out,
            "> 80 CA 00 00 02\n< 01 02\n90 00: normal processing\n"
            "> 80 CA 00 00 02\n< 03 04\n90 00: normal processing\n"
            "> 00 A4 04 00 02 3F 00\n6A 82: file not found\n");
}

// Reads the whole file, or returns an empty string if it cannot be opened.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Permission and special bits only, following symbolic links. Returns 0 when stat fails.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The files of a folder, for showing that no temporary file is left behind.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ReaderlinkProgram, RecordingNeverLosesAnEarlierOne) {
  const std::string folder = tmp_.path() + "/records";
  fs::create_directories(folder);
  const std::string earlier = folder + "/earlier.rules";
  const std::string six = "# 1\n# 2\n00 B0 -> 90 00\n00 CA -> 90 00\n00 A4 -> 6A 82\n80 CA -> 90 00\n";
  // The earlier recording has six lines, so any later change to it shows up in FileText.
  std::ofstream(earlier) << six;

  // A session whose open fails records nothing and leaves the earlier recording alone.
  const Outcome failed =
      RunReaderlink({"--record", earlier, "send", "ip127.0.0.1", "--param", "1", "00B0000001"});
  EXPECT_EQ(failed.exitCode, 2) << failed.err;
  EXPECT_EQ(FileText(earlier), six);
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"earlier.rules"});

  // A folder that cannot be written is refused before the reader is opened.
  std::ofstream(folder + "/plain") << "x";
  // "plain" is a regular file, so a path through it fails with ENOTDIR ("Not a directory").
  const std::string unwritable = folder + "/plain/x.rules";
  const Outcome refused = RunReaderlink({"--json", "--record", unwritable, "send", "ip127.0.0.1",
                                         "--param", port_, "00B0000001"});
  EXPECT_EQ(refused.exitCode, 3);
  EXPECT_NE(refused.err.find("cannot write " + unwritable + ": Not a directory"), std::string::npos)
      << refused.err;
  // With --json the refusal still prints nothing on standard output, because the check comes
  // before the open.
  EXPECT_EQ(refused.out, "");  // not even the open's object: the reader was never touched

  // A new recording gets the mode a new file gets; a replaced one keeps its own mode.
  const std::string fresh = folder + "/fresh.rules";
  // umask can only be read by setting it, so it is set to 0 and then restored. With a mask of 022,
  // the new file is expected to have 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_EQ(RunReaderlink({"--record", fresh, "send", "ip127.0.0.1", "--param", port_, "80CA000002"})
                .exitCode,
            0);
  EXPECT_EQ(ModeOf(fresh), 0666 & ~mask);
  EXPECT_NE(FileText(fresh).find("80 CA 00 00 02 -> 01 02 90 00\n"), std::string::npos);
  ::chmod(earlier.c_str(), 0640);
  ASSERT_EQ(RunReaderlink({"--record", earlier, "send", "ip127.0.0.1", "--param", port_, "80CA000002"})
                .exitCode,
            0);
  // The file is rewritten but keeps the 0640 set just before.
  EXPECT_EQ(ModeOf(earlier), 0640u);
  EXPECT_NE(FileText(earlier).find("80 CA 00 00 02 -> "), std::string::npos);

  // A symbolic link stays a link: the file it leads to takes the recording.
  const std::string link = folder + "/link.rules";
  // The link target is relative, so it resolves inside folder to earlier.rules.
  fs::create_symlink("earlier.rules", link);
  // Exit 1 comes from the select's 6A 82. The recording is still written through the link.
  ASSERT_EQ(RunReaderlink({"--record", link, "send", "ip127.0.0.1", "--param", port_, "00A4040000"})
                .exitCode,
            1);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(FileText(earlier).find("00 A4 04 00 00 -> 6A 82\n"), std::string::npos);
  // Exactly these four names remain: no temporary file is left behind and the link was not
  // replaced.
  EXPECT_EQ(FilesIn(folder),
            (std::vector<std::string>{"earlier.rules", "fresh.rules", "link.rules", "plain"}));
}

TEST_F(ReaderlinkProgram, ScriptsThatCannotBeReadAreUsageErrorsWithTheSystemsReason) {
  const std::string missing = tmp_.path() + "/x.script";
  struct Case {
    std::string script;
    std::string message;
  } cases[] = {
      {missing, "readerlink: cannot read " + missing + ": No such file or directory\n"},
      {tmp_.path(), "readerlink: cannot read " + tmp_.path() + ": Is a directory\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = RunReaderlink({"run", "ip127.0.0.1", "--param", port_, c.script});
    EXPECT_EQ(o.exitCode, 3) << c.script;
    // The system's message (ENOENT, EISDIR) begins standard error, and standard output stays empty
    // because nothing was opened.
    EXPECT_EQ(o.err.rfind(c.message, 0), 0u) << o.err;
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(ReaderlinkProgram, AMalformedApduIsQuotedByAShortMarkedExcerpt) {
  std::string huge(60000, 'A');
  huge += "Z";
  // 60000 'A' plus one 'Z' is 60001 characters. The error quotes only a short prefix ending in
  // '…', followed by the full length.
  const Outcome o = RunReaderlink(Send({huge}));
  EXPECT_EQ(o.exitCode, 3);
  EXPECT_NE(o.err.find("APDU 1 ('AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA…' (60001 characters)): "),
            std::string::npos)
      << o.err.substr(0, 300);
  // The whole of standard error stays under 300 bytes despite the huge argument.
  EXPECT_LT(o.err.size(), 300u);
}

TEST_F(ReaderlinkProgram, ScriptErrorsNameTheLineAndSendNothing) {
  const std::string script = tmp_.path() + "/bad.script";
  std::ofstream(script) << "00B0000001\n# fine\n00 B0 00 00 0Z\n";
  const Outcome o = RunReaderlink({"run", "ip127.0.0.1", "--param", port_, script});
  EXPECT_EQ(o.exitCode, 3);
  // Columns count from 1 and include spaces: in "00 B0 00 00 0Z" the Z is the 14th character. The
  // line number counts the comment line, and the error starts with the script's path.
  EXPECT_NE(o.err.find(script + ": line 3: 'Z' at column 14 is not a hex digit"), std::string::npos)
      << o.err;
  EXPECT_TRUE(o.out.empty());
}

}  // namespace

namespace {

TEST(ReaderlinkSerial, ReachesAReaderOnAPseudoTerminalByItsAlias) {
  testsupport::EmulatorProcess emulator;
  // Ready() is used as the path of the emulator's serial end, and the com3 alias leads to it.
  ASSERT_TRUE(emulator.Start({"--serial", "razor"})) << emulator.Error();
  TempFolder config;
  fs::create_directories(config.path() + "/readerdemo/ports");
  fs::create_symlink(emulator.Ready(), config.path() + "/readerdemo/ports/com3");
  // Set before the three runs so each child sees the alias folder. It is unset before any checks
  // can end the test early.
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  const Outcome o = RunReaderlink({"--json", "--baud", "9600", "--parity", "N", "send", "com3",
                                   "00B0000002", "80 CA 00 00 02"});
  // Without --baud a serial reader is opened at the default rate, never at 0 baud.
  const Outcome bad = RunReaderlink({"send", "com4", "00B0000002"});
  const Outcome verbose = RunReaderlink({"--verbose", "send", "com3", "00B0000002"});
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(o.exitCode, 0) << o.err;
  // The JSON open object describes the reader as kind 10, the alias and the path it leads to, the
  // rate and the parity.
  EXPECT_NE(o.out.find("\"ok\":true,\"kind\":10,\"reader\":\"kind 10, serial reader with long "
                       "frames: " + config.path() + "/readerdemo/ports/com3 -> " + emulator.Ready() +
                       " at 9600 baud, parity none\""),
            std::string::npos)
      << o.out;
  EXPECT_EQ(verbose.err, "readerlink: opened com3: kind 10, serial reader with long frames: " +
                             config.path() + "/readerdemo/ports/com3 -> " + emulator.Ready() +
                             " at 9600 baud, parity none\n");
  EXPECT_NE(o.out.find("\"command\":\"00B0000002\",\"response\":\"0001\""), std::string::npos)
      << o.out;
  EXPECT_EQ(bad.exitCode, 2);
  // com4 has no alias, and the expected text shows it opened as /dev/ttyS3 at the default 9600
  // baud; the open fails with exit 2.
  EXPECT_NE(bad.err.find("tried serial port /dev/ttyS3 at 9600 baud"), std::string::npos) << bad.err;
}

}  // namespace

namespace {

TEST(ReaderlinkAtr, DecodesTheBytesGivenAndReportsProblems) {
  const Outcome good =
      RunReaderlink({"atr", "3B", "F8 13 00 00 81 31 FE 45 4A 43 4F 50 76 32 34 31 B7"});
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_EQ(good.out.rfind("ATR        3B F8 13 00 00 81 31 FE 45 4A 43 4F 50 76 32 34 31 B7\n", 0), 0u)
      << good.out;
  EXPECT_NE(good.out.find("\nTA3        FE          T=1 IFSC=254"), std::string::npos) << good.out;

  const Outcome bad =
      RunReaderlink({"--json", "atr", "3BF8130000 8131FE454A434F5076323431B6"});
  EXPECT_EQ(bad.exitCode, 1) << bad.err;
  EXPECT_EQ(bad.out.rfind("{\"type\":\"atr\",\"atr\":\"3BF8130000", 0), 0u) << bad.out;
  EXPECT_NE(bad.out.find("\"valid\":false"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("\"problems\":[\"TCK B6 is wrong"), std::string::npos) << bad.out;

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"atr"}, {"atr", "3B 0"}, {"atr", "3B", "GG"}}) {
    const Outcome usage = RunReaderlink(args);
    EXPECT_EQ(usage.exitCode, 3) << usage.out;
    EXPECT_TRUE(usage.out.empty());
  }
}

}  // namespace
