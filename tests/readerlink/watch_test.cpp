// `readerlink watch` over simulated facilities: PC/SC readers and cards coming and going in
// the simulated service (and the service stopping and starting), and device events recorded
// from udev and from the kernel, with the simulated devices changing as the events say.

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "devicelink/state.h"
#include "platform/sim/hid.h"
#include "platform/sim/pcsc.h"
#include "platform/sim/scsi.h"
#include "support/temp_folder.h"
#include "tools/readerlink/listing.h"
#include "tools/readerlink/watch.h"

namespace readerlink {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Each event as "name what detail" (and " ATR …" when it carries one).
Lines Brief(const std::vector<WatchEvent>& events) {
  Lines lines;
  for (const WatchEvent& e : events) {
    std::string line = (e.name.empty() ? "-" : e.name) + " " + e.what + " " + e.detail;
    if (!e.atr.empty()) line += " ATR " + SpacedHex(e.atr);
    lines.push_back(line);
  }
  return lines;
}

class PcscWatch : public ::testing::Test {
 protected:
  int Add(const std::string& name, bool card) {
    platform::sim::SimPcscReader reader;
    reader.name = name;
    reader.cardPresent = card;
    reader.atr = {0x3B, 0x02, 0x14, 0x50};
    return service.AddReader(std::move(reader));
  }
  platform::sim::SimPcsc service;
};

TEST_F(PcscWatch, CardsAndReadersComeAndGoUnderTheNamesListGives) {
  const int a = Add("Reader A", true);
  Add("Reader B", false);
  {
    // The watcher lives in its own scope so that it is destroyed before the checks below that no
    // context or reader list of the service is still alive.
    PcscWatcher watcher(service);
    // The first poll reports every reader already attached as present, numbered by position
    // (Reader A ccid1, Reader B ccid2), and then a card present event, with its ATR, for each
    // reader that holds a card.
    EXPECT_EQ(Brief(watcher.Poll(0)), (Lines{"ccid1 present Reader A", "ccid2 present Reader B",
                                             "ccid1 card present Reader A ATR 3B 02 14 50"}));
    // With nothing changed since the last poll, no event comes, so each poll reports only what
    // differs from the previous one.
    EXPECT_TRUE(Brief(watcher.Poll(0)).empty());

    service.RemoveCard(a);
    EXPECT_EQ(Brief(watcher.Poll(0)), Lines{"ccid1 card removed Reader A"});
    // The ATR is changed while the card is out, and the insertion event carries the new one, so
    // the ATR is read when the card comes back and not kept from before.
    service.Reader(a).atr = {0x3B, 0x80, 0x80, 0x01, 0x01};
    service.InsertCard(a);
    EXPECT_EQ(Brief(watcher.Poll(0)), Lines{"ccid1 card inserted Reader A ATR 3B 80 80 01 01"});
    // Taken out and put back between two looks: the insertion count tells.
    service.RemoveCard(a);
    service.InsertCard(a);
    EXPECT_EQ(Brief(watcher.Poll(0)), (Lines{"ccid1 card removed Reader A",
                                             "ccid1 card inserted Reader A ATR 3B 80 80 01 01"}));
    service.RemoveCard(a);
    EXPECT_EQ(Brief(watcher.Poll(0)), Lines{"ccid1 card removed Reader A"});
    // Inserted and removed again between two polls: the card is absent both times, yet the
    // insertion is reported, without an ATR and marked as taken out at once, and then the removal.
    service.InsertCard(a);
    service.RemoveCard(a);
    EXPECT_EQ(Brief(watcher.Poll(0)), (Lines{"ccid1 card inserted Reader A (taken out again at once)",
                                             "ccid1 card removed Reader A"}));
    service.InsertCard(a);
    EXPECT_EQ(Brief(watcher.Poll(0)), Lines{"ccid1 card inserted Reader A ATR 3B 80 80 01 01"});

    // A reader plugged in, and the first one unplugged: the others move up a number.
    const int c = Add("Reader C", true);
    // A reader plugged in after the first poll is reported as arrived rather than present, and its
    // card as present because it was already in when the reader came.
    EXPECT_EQ(Brief(watcher.Poll(0)), (Lines{"ccid3 arrived Reader C",
                                             "ccid3 card present Reader C ATR 3B 02 14 50"}));
    // The left event keeps the name the reader had at the last poll (ccid1), and each later
    // reader's new and former numbers are reported, 2 to 1 and 3 to 2.
    service.DetachReader(a);
    EXPECT_EQ(Brief(watcher.Poll(0)), (Lines{"ccid1 left Reader A", "ccid1 renumbered Reader B (was ccid2)",
                                             "ccid2 renumbered Reader C (was ccid3)"}));
    service.DetachReader(c);
    // Both changes fall between two polls: Reader C leaves under its last name ccid2, Reader A
    // comes back first as ccid1 with the ATR it was given earlier, and Reader B moves from ccid1
    // to ccid2.
    service.AttachReader(a);
    EXPECT_EQ(Brief(watcher.Poll(0)), (Lines{"ccid2 left Reader C", "ccid1 arrived Reader A",
                                             "ccid2 renumbered Reader B (was ccid1)",
                                             "ccid1 card present Reader A ATR 3B 80 80 01 01"}));

    // The service stops: said once; when it is back a new context looks at everything again
    // and reports what changed meanwhile.
    service.StopService();
    const Lines stopped = Brief(watcher.Poll(0));
    ASSERT_EQ(stopped.size(), 1u);
    // rfind at position 0 checks only the start of the line, so the text may carry more after the
    // error name.
    EXPECT_EQ(stopped[0].rfind("- service stopped pcscd does not answer (SCARD_E_NO_SERVICE)", 0), 0u)
        << stopped[0];
    // A second poll while the service is still down gives nothing: the stop is reported once.
    EXPECT_TRUE(watcher.Poll(0).empty());
    EXPECT_FALSE(watcher.Connected());
    // A card taken out while the service is down is the only change reported once the service
    // starts again, besides the start itself.
    service.RemoveCard(a);
    service.StartService();
    EXPECT_EQ(Brief(watcher.Poll(0)),
              (Lines{"- service started pcscd answers again", "ccid1 card removed Reader A"}));
    EXPECT_TRUE(watcher.Connected());
  }
  // Nothing of the service is left behind.
  EXPECT_EQ(service.LiveContexts(), 0u);
  EXPECT_EQ(service.LiveLists(), 0u);
}

TEST_F(PcscWatch, ReadersBeyondTheNinthHaveNoName) {
  // Ten readers make ten present events at indices 0 to 9; ASSERT_GE allows for the card events
  // that may follow them.
  service.AddReaders(10);
  PcscWatcher watcher(service);
  const std::vector<WatchEvent> events = watcher.Poll(0);
  ASSERT_GE(events.size(), 10u);
  EXPECT_EQ(events[8].name, "ccid9");
  // The tenth reader has no name, and its detail says why; Brief would print it as "-".
  EXPECT_EQ(events[9].name, "");
  EXPECT_EQ(events[9].detail, "Sim Reader 09 (beyond the ninth: no ccid name reaches it)");
}

TEST_F(PcscWatch, WithoutTheServiceFromTheStartItIsANote) {
  Add("Reader A", true);
  // Stopped before the watcher is made, the service is never connected, so the first poll is a
  // single note rather than a stop event.
  service.StopService();
  PcscWatcher watcher(service);
  const std::vector<WatchEvent> events = watcher.Poll(0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].what, "note");
  service.StartService();
  // Once the service answers, the readers are reported as at a first look: present, not arrived.
  EXPECT_EQ(Brief(watcher.Poll(0)), (Lines{"ccid1 present Reader A", "ccid1 card present Reader A ATR 3B 02 14 50"}));
}

// ---- device events ---------------------------------------------------------------------------

// Recorded with `udevadm monitor --property --udev` (trimmed to the lines that matter).
constexpr char kUdevRecording[] = R"(UDEV  [5012.301245] add      /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:163C:0A01.0004/hidraw/hidraw3 (hidraw)
ACTION=add
DEVPATH=/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:163C:0A01.0004/hidraw/hidraw3
SUBSYSTEM=hidraw
DEVNAME=/dev/hidraw3
MAJOR=240
MINOR=3

UDEV  [5014.880310] add      /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/ttyUSB0/tty/ttyUSB0 (tty)
ACTION=add
DEVPATH=/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/ttyUSB0/tty/ttyUSB0
SUBSYSTEM=tty
DEVNAME=/dev/ttyUSB0
ID_BUS=usb
ID_VENDOR_ID=067b
ID_MODEL_ID=2303

UDEV  [5015.100001] change   /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/ttyUSB0/tty/ttyUSB0 (tty)
ACTION=change
DEVPATH=/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/ttyUSB0/tty/ttyUSB0
SUBSYSTEM=tty

UDEV  [5020.412001] add      /devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/host6/target6:0:0/6:0:0:0/scsi_generic/sg2 (scsi_generic)
ACTION=add
DEVPATH=/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/host6/target6:0:0/6:0:0:0/scsi_generic/sg2
SUBSYSTEM=scsi_generic
DEVNAME=/dev/sg2
ID_VENDOR=RDX
ID_SERIAL_SHORT=0001

UDEV  [5031.000777] add      /devices/virtual/doraz/doraz2 (doraz)
ACTION=add
DEVPATH=/devices/virtual/doraz/doraz2
SUBSYSTEM=doraz
DEVNAME=/dev/doraz2

UDEV  [5040.120000] remove   /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:163C:0A01.0004/hidraw/hidraw3 (hidraw)
ACTION=remove
DEVPATH=/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:163C:0A01.0004/hidraw/hidraw3
SUBSYSTEM=hidraw
DEVNAME=/dev/hidraw3

UDEV  [5041.330000] remove   /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/ttyUSB0/tty/ttyUSB0 (tty)
ACTION=remove
DEVPATH=/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/ttyUSB0/tty/ttyUSB0
SUBSYSTEM=tty
DEVNAME=/dev/ttyUSB0
)";

// Recorded with `udevadm monitor --property --kernel`: raw, without udev's properties.
constexpr char kKernelRecording[] = R"(KERNEL[6001.220033] add      /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:163C:0A01.0005/hidraw/hidraw4 (hidraw)
ACTION=add
DEVPATH=/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:163C:0A01.0005/hidraw/hidraw4
SUBSYSTEM=hidraw
MAJOR=240
MINOR=4
DEVNAME=hidraw4
SEQNUM=4021
)";

class DeviceWatch : public ::testing::Test {
 protected:
  // The simulated HID, SCSI and PC/SC devices replace the platform ones for the test; the dev
  // folder takes the place of /dev, and XDG_CONFIG_HOME points the alias lookup at the test's own
  // config folder.
  void SetUp() override {
    devicelink::ResetState();
    devicelink::GetState().platform.hid = &hid;
    devicelink::GetState().platform.scsi = &scsi;
    devicelink::GetState().platform.pcsc = &pcsc;
    fs::create_directories(dev);
    fs::create_directories(tmp.path() + "/config/readerdemo/ports");
    // The operator's alias waits for the adapter.
    fs::create_symlink(dev + "/ttyUSB0", tmp.path() + "/config/readerdemo/ports/com3");
    setenv("XDG_CONFIG_HOME", (tmp.path() + "/config").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    devicelink::ResetState();
  }

  // What the devices do before each event of kUdevRecording.
  void Play(std::size_t index) {
    // Index is the event's position in kUdevRecording: 0 hidraw3 added, 1 ttyUSB0 added, 2 a
    // change with nothing to do, 3 sg2 added, 4 doraz2 added, 5 hidraw3 removed, 6 ttyUSB0
    // removed.
    switch (index) {
      case 0: hidId = hid.Add({}); break;
      case 1: std::ofstream(dev + "/ttyUSB0").put('\0'); break;
      case 3: {
        platform::sim::SimScsiDevice disk;
        // The instance names the vendor RDX and serial 0001 that event 3's udev properties carry.
        disk.instance = "USBSTOR\\DISK&VEN_RDX&PROD_READER&REV_1.00\\0001&0";
        scsi.Add(disk);
        break;
      }
      case 4: std::ofstream(dev + "/doraz2").put('\0'); break;
      case 5: hid.Unplug(hidId); break;
      case 6: fs::remove(dev + "/ttyUSB0"); break;
      default: break;
    }
  }

  testsupport::TempFolder tmp;
  // Initialised from tmp, which is declared first and so is built before dev.
  std::string dev = tmp.path() + "/dev";
  platform::sim::SimHidDevices hid;
  platform::sim::SimScsiDevices scsi;
  platform::sim::SimPcsc pcsc;
  int hidId = -1;
};

TEST_F(DeviceWatch, UdevEventsReportReadersUnderTheNamesListGives) {
  RecordedDeviceEvents recorded(kUdevRecording);
  ASSERT_EQ(recorded.Size(), 7u);
  EXPECT_EQ(recorded.Kind(), "udev");
  // The hook runs before each recorded event is handed out, so the simulated devices already look
  // as the event says when the watcher handles it.
  recorded.before = [this](std::size_t i) { Play(i); };
  DeviceWatcher watcher(dev, recorded.Kind());
  EXPECT_TRUE(Brief(watcher.Start()).empty());  // the alias leads nowhere yet

  std::vector<Lines> seen;
  DeviceEvent event;
  while (recorded.Next(0, &event)) seen.push_back(Brief(watcher.OnEvent(event)));
  // As a C++ literal this is \\?\HID#VID_163C&PID_0A01#SIM0#, the path the simulated HID device
  // reports.
  const std::string hidPath = "\\\\?\\HID#VID_163C&PID_0A01#SIM0#";
  EXPECT_EQ(seen, (std::vector<Lines>{
                      {"hid1 arrived 163c:0a01 " + hidPath},
                      {"com3 arrived " + dev + "/ttyUSB0"},
                      {},  // a change of a device already there
                      {"flashdisk1 arrived USBSTOR\\DISK&VEN_RDX&PROD_READER&REV_1.00\\0001&0"},
                      {"usb2 arrived " + dev + "/doraz2"},
                      {"hid1 left 163c:0a01 " + hidPath},
                      {"com3 left " + dev + "/ttyUSB0"},
                  }));

  // `list` names them the same way.
  hid.Replug(hidId);
  const Listing listing = FindReaders(dev);
  std::vector<std::string> names;
  for (const ListedReader& r : listing.readers) {
    // The com3 alias now leads nowhere; readers listed as absent are left out. The listing's
    // order, hid1, usb2, flashdisk1, is not the order in which the devices arrived.
    if (!r.absent) names.push_back(r.name + " " + r.detail);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"hid1 163c:0a01 " + hidPath, "usb2 " + dev + "/doraz2",
                                             "flashdisk1 USBSTOR\\DISK&VEN_RDX&PROD_READER&REV_1.00\\0001&0"}));
}

TEST_F(DeviceWatch, TheWholeWatchSaysWhenOnlyTheKernelsEventsAreHeard) {
  RecordedDeviceEvents recorded(kKernelRecording);
  EXPECT_EQ(recorded.Kind(), "kernel");
  // The single kernel event adds the HID device before it is handled.
  recorded.before = [this](std::size_t) { hid.Add({}); };
  platform::sim::SimPcscReader reader;
  reader.name = "Virtual PCD 00 00";
  pcsc.AddReader(reader);

  char* buffer = nullptr;
  std::size_t size = 0;
  // open_memstream gathers Watch's output in memory; buffer and size hold it only after fclose,
  // and buffer must then be freed.
  std::FILE* out = open_memstream(&buffer, &size);
  Watch(out, true, pcsc, &recorded, "", dev, 0, 3);
  std::fclose(out);
  const std::string text(buffer, size);
  std::free(buffer);

  std::vector<std::string> lines;
  std::istringstream in(text);
  // Every line has its time; the rest is compared.
  const std::regex time("\"time\":\"[0-9T:.-]+\",");
  for (std::string line; std::getline(in, line);) lines.push_back(std::regex_replace(line, time, ""));
  // Three note lines, the PC/SC reader and its card, and then the one kernel event.
  ASSERT_EQ(lines.size(), 6u) << text;
  EXPECT_NE(lines[0].find("udevd is not running: listening to the kernel's own device events"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("names are those a new process opens the readers by now"), std::string::npos);
  EXPECT_NE(lines[2].find("network readers announce nothing"), std::string::npos);
  EXPECT_EQ(lines[3], "{\"type\":\"event\",\"source\":\"pcsc\",\"name\":\"ccid1\",\"event\":\"present\","
                      "\"transport\":\"PC/SC\",\"detail\":\"Virtual PCD 00 00\"}");
  EXPECT_EQ(lines[4], "{\"type\":\"event\",\"source\":\"pcsc\",\"name\":\"ccid1\",\"event\":\"card present\","
                      "\"transport\":\"PC/SC\",\"detail\":\"Virtual PCD 00 00\",\"atr\":\"3B80800101\"}");
  EXPECT_EQ(lines[5], "{\"type\":\"event\",\"source\":\"kernel\",\"name\":\"hid1\",\"event\":\"arrived\","
                      "\"transport\":\"HID\",\"detail\":\"163c:0a01 \\\\\\\\?\\\\HID#VID_163C&PID_0A01#SIM0#\"}");
}

TEST(WatchLines, TextAndJsonOfAnEvent) {
  // The fields in order are source, name, event, transport, detail and ATR, as the JSON line below
  // names them.
  WatchEvent event{"pcsc", "ccid2", "card inserted", "PC/SC", "Virtual PCD 00 01", {0x3B, 0x02, 0x14, 0x50}};
  const std::string text = WatchLine(event, false);
  // The first 23 characters hold the time; the rest is fixed-width columns, with the ATR as spaced
  // hex.
  EXPECT_EQ(text.substr(23), " pcsc   ccid2      card inserted  PC/SC         Virtual PCD 00 01 ATR 3B 02 14 50");
  const std::string json = WatchLine(event, true);
  // The JSON form puts type first and time second; its ATR is hex without spaces.
  EXPECT_EQ(json.rfind("{\"type\":\"event\",\"time\":\"", 0), 0u);
  EXPECT_NE(json.find("\",\"source\":\"pcsc\",\"name\":\"ccid2\",\"event\":\"card inserted\","
                      "\"transport\":\"PC/SC\",\"detail\":\"Virtual PCD 00 01\",\"atr\":\"3B021450\"}"),
            std::string::npos)
      << json;
}

}  // namespace
}  // namespace readerlink
