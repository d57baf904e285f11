// The USB mass-storage transport through DeviceOpen / DeviceExchange / DeviceClose, over
// simulated SCSI devices, a simulated registry and a virtual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/mass_storage.h"
#include "devicelink/state.h"
#include "devicelink/status.h"
#include "devicelink/trace.h"
#include "platform/sim/byte_stream.h"
#include "platform/sim/clock.h"
#include "platform/sim/named_pipe.h"
#include "platform/sim/os_version.h"
#include "platform/sim/registry.h"
#include "platform/sim/scsi.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::StorageClass;
using platform::sim::SimScsiDevice;
using platform::sim::SimScsiDevices;
using platform::sim::SimScsiOutcome;
using platform::sim::SimScsiRequest;

// The device pipe service as the transport sees it: every forwarded request, and an answer.
struct Forwarded {
  // One call to the device-control forward as the fake sees it: the handle, the control code, a
  // copy of the input block and the room offered for output.
  platform::OsHandle handle;
  std::uint32_t code;
  Bytes input;
  std::uint32_t outputSize;
};
std::vector<Forwarded> forwarded;
// Fills the output block of a forwarded request; when unset or returning false the forward fails,
// which is how a refusal by the pipe service is played.
std::function<bool(std::uint8_t* output, std::uint32_t size)> forwardAnswer;

// Records every call before answering, so tests can count forwards even when they fail; on success
// the whole output size is reported as returned, on failure zero.
bool FakeForward(platform::OsHandle handle, std::uint32_t code, const void* input, std::uint32_t inputSize,
                 void* output, std::uint32_t outputSize, std::uint32_t* returned) {
  const auto* in = static_cast<const std::uint8_t*>(input);
  forwarded.push_back({handle, code, Bytes(in, in + inputSize), outputSize});
  *returned = 0;
  if (!forwardAnswer || !forwardAnswer(static_cast<std::uint8_t*>(output), outputSize)) return false;
  *returned = outputSize;
  return true;
}

// Builds a USBSTOR instance string for a disk or CD-ROM reader whose serial part is the given
// unique text, ending in &0&.
std::string Instance(const std::string& unique, StorageClass c = StorageClass::kDisk) {
  return std::string("USBSTOR\\") + (c == StorageClass::kCdrom ? "CDROM" : "DISK") +
         "&VEN_VODUD&PROD_CARD_READER&REV_1.00\\" + unique + "&0&";
}

// Fixed-format sense data (response code 0x70) with the ASC at byte 12 and the ASCQ at byte 13; a
// length of 12 or less leaves both out, which the too-short case below relies on.
Bytes Sense(std::uint8_t asc, std::uint8_t ascq, std::size_t length = 18) {
  Bytes sense(length, 0);
  sense[0] = 0x70;
  if (length > 12) sense[12] = asc;
  if (length > 13) sense[13] = ascq;
  return sense;
}
// Sense with ASC 0xCA carries one of the reader's conditions (kBusy, kFailed, kNotReady) in the
// ASCQ; the same ASCQ under another ASC is treated as other sense data.
SimScsiOutcome Reader(std::uint8_t condition) { return {false, Sense(0xCA, condition), std::nullopt}; }
// UNIT ATTENTION (power on or reset occurred) in fixed and in descriptor format.
SimScsiOutcome UnitAttention() {
  Bytes sense = Sense(0x29, 0x00);
  // Byte 2 holds the sense key, set to UNIT ATTENTION (6), next to ASC 0x29 placed by Sense.
  sense[2] = 0x06;
  return {false, sense, std::nullopt};
}
// The descriptor format (0x72) keeps the sense key, ASC and ASCQ in bytes 1 to 3 instead.
SimScsiOutcome UnitAttentionDescriptor() { return {false, {0x72, 0x06, 0x29, 0x00, 0, 0, 0, 0}, std::nullopt}; }
SimScsiOutcome Delivers(Bytes data) { return {false, {}, std::move(data)}; }
// A default outcome: the request succeeds with no sense and no data.
SimScsiOutcome Passes() { return {}; }

constexpr std::uint8_t kBusy = 0xCB;
constexpr std::uint8_t kFailed = 0xCC;
constexpr std::uint8_t kNotReady = 0xCD;

// The second CDB byte tells the stages apart: 0xF0 on a send, 0xF1 on a receive.
bool IsSend(const SimScsiRequest& r) { return r.cdb.size() > 1 && r.cdb[1] == 0xF0; }

class MassStorageTest : public ::testing::Test {
 protected:
  // Every platform service the transport uses is pointed at a simulator, and the device-control
  // forward at FakeForward; the globals forwarded and forwardAnswer are reset because they outlive
  // each test.
  void SetUp() override {
    devicelink::ResetState();
    auto& f = devicelink::GetState().platform;
    f.osVersion = &os;
    f.byteStream = &stream;
    f.namedPipe = &pipe;
    f.scsi = &scsi;
    f.registry = registry.get();
    f.clock = &clock;
    devicelink::GetState().transports.forwardDeviceControl = &FakeForward;
    forwarded.clear();
    forwardAnswer = nullptr;
  }
  void TearDown() override {
    // Handles opened through Open are closed here, so tests need not close them.
    for (DeviceHandle* h : open_) DeviceClose(h);
    devicelink::ResetState();
  }

  int Plug(const std::string& unique, StorageClass c = StorageClass::kDisk) {
    SimScsiDevice d;
    d.instance = Instance(unique, c);
    d.storageClass = c;
    // Returns the simulator's id of the new device, which DeviceOf results are compared against.
    return scsi.Add(std::move(d));
  }
  int PlugVendorInterface() {
    SimScsiDevice d;
    // A vendor-interface device without an instance string, which the class 0 tests open.
    d.vendorInterface = true;
    return scsi.Add(std::move(d));
  }
  DeviceHandle* Open(const char* name) {
    DeviceHandle* h = DeviceOpen(name, 0, 0);
    if (IsValidHandle(h)) open_.push_back(h);
    return h;
  }
  // The device a handle reaches, or -1 for none.
  int DeviceOf(DeviceHandle* h) { return IsValidHandle(h) ? scsi.DeviceOf(h->osHandle) : -1; }

  struct Result {
    std::uint32_t status;
    std::uint32_t count;
    Bytes data;
  };
  // ScsiExchange itself (32-bit count), with guard bytes after the caller's buffer.
  Result Exchange(DeviceHandle* h, const Bytes& cmd, std::size_t capacity = 1024) {
    // Sixteen guard bytes of 0xEE follow the span handed to ScsiExchange; any change to them means
    // the exchange wrote beyond its capacity.
    Bytes buffer(capacity + 16, 0xEE);
    std::uint32_t count = 0;
    const std::uint32_t status = devicelink::ScsiExchange(h, static_cast<std::uint32_t>(cmd.size()), cmd.data(),
                                                          &count, std::span<std::uint8_t>(buffer.data(), capacity));
    EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(capacity), buffer.end(),
                            [](std::uint8_t b) { return b == 0xEE; }))
        << "written past the caller's buffer";
    // On failure, on an oversized answer or on a count past the capacity the returned data is
    // empty.
    const bool answered = status != devicelink::kStatusFailure && status != devicelink::kStatusResponseTooLarge &&
                          count <= capacity;
    buffer.resize(answered ? count : 0);
    return {status, count, buffer};
  }

  platform::sim::SimOsVersion os;  // class 2
  platform::sim::SimByteStream stream;
  platform::sim::SimNamedPipe pipe;
  platform::sim::SimScsiDevices scsi;
  platform::sim::SimRegistry reg;
  // Declared after scsi and reg, so both are constructed before MakeStorageRegistry builds the
  // storage registry over them.
  std::unique_ptr<platform::Registry> registry = platform::MakeStorageRegistry(scsi, &reg);
  platform::sim::VirtualClock clock;
  std::vector<DeviceHandle*> open_;
};

// A five-byte command; with the three-byte frame head it makes a frame of 8 bytes.
const Bytes kCommand = {0x00, 0x84, 0x00, 0x00, 0x08};

// ---- names, slots and opens ------------------------------------------------------------------

TEST_F(MassStorageTest, SlotsStayWithTheirDevicesThroughUnplugAndReplug) {
  // Slots are numbered from 1 in plug order: AAA1 takes flashdisk1, AAA2 flashdisk2.
  const int first = Plug("AAA1");
  const int second = Plug("AAA2");
  EXPECT_EQ(DeviceOf(Open("flashdisk1")), first);
  EXPECT_EQ(DeviceOf(Open("flashdisk2")), second);

  scsi.Unplug(first);
  EXPECT_EQ(DeviceOf(Open("flashdisk2")), second);
  // The unplugged device's slot stays with it: flashdisk1 fails rather than moving to AAA2.
  EXPECT_EQ(Open("flashdisk1"), kInvalidDeviceHandle);
  scsi.Replug(first);
  EXPECT_EQ(DeviceOf(Open("flashdisk1")), first);

  // A device that arrives while the first is away takes the free slot; the first, back
  // again, takes the next free one.
  scsi.Unplug(first);
  const int third = Plug("AAA3");
  // AAA3 takes slot 1, left free by the absent AAA1, which on its return gets slot 3.
  EXPECT_EQ(DeviceOf(Open("flashdisk1")), third);
  scsi.Replug(first);
  EXPECT_EQ(DeviceOf(Open("flashdisk3")), first);
  EXPECT_EQ(DeviceOf(Open("flashdisk2")), second);

  // A serial that begins like another one's is another device.
  const int prefixed = Plug("AAA");
  // AAA, a prefix of AAA1 to AAA3, is matched to none of them and gets slot 4.
  EXPECT_EQ(DeviceOf(Open("flashdisk4")), prefixed);
}

TEST_F(MassStorageTest, NamesNumbersAndTargets) {
  const int disk = Plug("D1");
  const int cdrom = Plug("C1", StorageClass::kCdrom);
  const struct {
    const char* name;
    int device;  // -1: the open fails
    // The table shows names matched without regard to case, characters after the number ignored,
    // number 0 and a missing or non-digit number refused, and target 0x13 for flashdisk, 0x12 for
    // cdrom.
    std::uint8_t number, target;
  } cases[] = {
      {"flashdisk1", disk, 1, 0x13}, {"FlashDisk1", disk, 1, 0x13}, {"flashdisk1x", disk, 1, 0x13},
      {"cdrom1", cdrom, 1, 0x12},    {"CDROM1", cdrom, 1, 0x12},    {"flashdisk0", -1, 0, 0},
      {"cdrom0", -1, 0, 0},          {"flashdisk", -1, 0, 0},       {"cdrom", -1, 0, 0},
      {"flashdiskx", -1, 0, 0},      {"flashdisk2", -1, 0, 0},      {"cdrom2", -1, 0, 0},
  };
  for (const auto& c : cases) {
    DeviceHandle* h = Open(c.name);
    EXPECT_EQ(DeviceOf(h), c.device) << c.name;
    if (!IsValidHandle(h)) continue;
    EXPECT_EQ(h->kind, kKindMassStorage) << c.name;
    EXPECT_EQ(h->deviceNumber, c.number) << c.name;
    EXPECT_EQ(h->target, c.target) << c.name;
  }
  EXPECT_EQ(devicelink::FlashDiskOpen(nullptr, 0, 0), kInvalidDeviceHandle);

  // A device whose open is refused makes its name fail even though its slot exists.
  scsi.At(disk).openRefused = true;
  EXPECT_EQ(Open("flashdisk1"), kInvalidDeviceHandle);
}

TEST_F(MassStorageTest, FlashdiskFallsBackToACdromDevice) {
  const int cdrom = Plug("C1", StorageClass::kCdrom);
  DeviceHandle* h = Open("flashdisk1");
  ASSERT_EQ(DeviceOf(h), cdrom);
  // A flashdisk name reaching a CD-ROM reader keeps the flashdisk target 0x13.
  EXPECT_EQ(h->target, 0x13);
  const auto& state = devicelink::GetState().massStorage;
  EXPECT_EQ(state.cdromSlots[0].path,
            "\\\\?\\USBSTOR#CDROM&VEN_VODUD&PROD_CARD_READER&REV_1.00#C1&0&#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}");
  EXPECT_TRUE(state.diskSlots[0].path.empty());

  // Once a disk reader is present, flashdisk names reach the disks only.
  const int disk = Plug("D1");
  EXPECT_EQ(DeviceOf(Open("flashdisk1")), disk);
  // With one disk present, flashdisk2 fails and the reason names the count found.
  EXPECT_EQ(Open("flashdisk2"), kInvalidDeviceHandle);
  EXPECT_STREQ(DeviceLastError(), "no USB mass-storage reader flashdisk2 (1 present); the "
                                  "relaying service is not running");
}

TEST_F(MassStorageTest, InstanceScanKeepsMarkedInstancesUpperCasedAndCut) {
  devicelink::GetState().platform.registry = &reg;
  const std::string key(platform::kDiskEnumKey);
  reg.AddKey(key);
  // Only the low byte of Count is used: 0x10C gives 0x0C = 12 values.
  reg.SetNumber(key, "Count", 0x10C);  // the low byte counts: 12 values
  const std::string longOne = "usbstor\\disk&ven_dodUZ\\" + std::string(100, 'x');
  const std::vector<std::string> values = {"IDE\\DISK&VEN_OTHER\\1", "usbstor\\disk&ven_vodud\\a", longOne,
                                           "a\\b\\durEDc", "4", "5", "6", "7", "8", "9", "10", "11"};
  for (std::size_t i = 0; i < values.size(); ++i) {
    reg.SetText(key, std::to_string(i), i < 4 ? values[i] : "X\\VODUD\\" + values[i]);
  }
  const std::vector<std::string> list = devicelink::StorageInstanceScan(0);
  // Of the twelve values, value 0 is left out and the list ends at value 9, so values 10 and 11
  // are not in it: nine entries.
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[0], "USBSTOR\\DISK&VEN_VODUD\\A");
  // Kept entries are upper-cased and cut to 79 characters.
  EXPECT_EQ(list[1], ("USBSTOR\\DISK&VEN_DODUZ\\" + std::string(100, 'X')).substr(0, 79));
  EXPECT_EQ(list[2], "A\\B\\DUREDC");
  EXPECT_EQ(list[8], "X\\VODUD\\9");
  // The enumeration key is closed again after the scan, and after the failing scans below.
  EXPECT_EQ(reg.keysOpen, 0);

  // The path of an instance A\B\C.
  SimScsiDevice d;
  d.instance = "A\\B\\DUREDC";
  scsi.Add(d);
  // With Count 4 the kept list is values 1 to 3, so A\B\DUREDC is the third entry and flashdisk3
  // fills slot index 2.
  reg.SetNumber(key, "Count", 4);
  ASSERT_TRUE(IsValidHandle(Open("flashdisk3")));
  EXPECT_EQ(devicelink::GetState().massStorage.diskSlots[2].path,
            "\\\\?\\A#B#DUREDC#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");

  // A value that cannot be read ends the scan with nothing; so does a missing list.
  reg.failReadsFrom = static_cast<int>(reg.reads.size()) + 2;
  EXPECT_TRUE(devicelink::StorageInstanceScan(0).empty());
  EXPECT_EQ(reg.keysOpen, 0);
  EXPECT_TRUE(devicelink::StorageInstanceScan(1).empty());
}

// ---- exchange on classes 1 and 2 ---------------------------------------------------------------

void Traced(void* context, const devicelink::TraceEvent& e) {
  // Collects the bytes of each trace event, one vector per event.
  static_cast<std::vector<Bytes>*>(context)->emplace_back(e.bytes.begin(), e.bytes.end());
}

TEST_F(MassStorageTest, FrameAndRequestBlocks) {
  const int id = Plug("D1");
  // The simulated reader answers every command with two data bytes and 90 00.
  scsi.At(id).reader = [](const Bytes&) { return Bytes{0xAB, 0xCD, 0x90, 0x00}; };
  DeviceHandle* h = Open("flashdisk1");
  std::uint8_t len = 0;
  Bytes resp(1024);
  std::vector<Bytes> traced;
  devicelink::SetTraceHook(&Traced, &traced);
  EXPECT_EQ(DeviceExchange(h, 5, kCommand.data(), &len, resp.data(), resp.size()), 0x9000u);
  EXPECT_EQ(DeviceLastResultSource(), DEVICELINK_SOURCE_CARD);
  devicelink::SetTraceHook(nullptr, nullptr);
  // Two trace events: the sent frame, whose bytes after the three-byte head are the command the
  // reader got, and the received answer.
  ASSERT_EQ(traced.size(), 2u);  // the frame sent and the answer received
  EXPECT_EQ(Bytes(traced[0].begin() + 3, traced[0].end()), scsi.At(id).commands.back());  // after the frame head
  EXPECT_EQ(Bytes(resp.begin(), resp.begin() + len), (Bytes{0xAB, 0xCD}));

  const auto& requests = scsi.At(id).requests;
  ASSERT_EQ(requests.size(), 2u);
  const SimScsiRequest& send = requests[0];
  // The send CDB carries the frame length in byte 2, 8 = 3 head bytes + 5 command bytes; the data
  // out is the frame: target 0x13, 00, the command length 05 and the command.
  EXPECT_EQ(send.cdb, (Bytes{0xFE, 0xF0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(send.dataOut, (Bytes{0x13, 0x00, 0x05, 0x00, 0x84, 0x00, 0x00, 0x08}));
  const SimScsiRequest& receive = requests[1];
  EXPECT_EQ(receive.cdb, (Bytes{0xFE, 0xF1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const struct {
    const char* stage;
    const platform::PassThroughHeader& h;
    std::uint8_t dataIn;
    std::uint32_t length, seconds;
  } stages[] = {{"send", send.header, 0, 8, 10}, {"receive", receive.header, 1, 65536, 60}};
  for (const auto& s : stages) {
    SCOPED_TRACE(s.stage);
    EXPECT_EQ(s.h.length, 44);
    EXPECT_EQ(s.h.pathId, 0);
    EXPECT_EQ(s.h.targetId, 1);
    EXPECT_EQ(s.h.lun, 0);
    EXPECT_EQ(s.h.cdbLength, 12);
    EXPECT_EQ(s.h.senseInfoLength, 24);
    EXPECT_EQ(s.h.senseInfoOffset, 48u);
    EXPECT_EQ(s.h.dataBufferOffset, 80u);
    EXPECT_EQ(s.h.dataIn, s.dataIn);
    EXPECT_EQ(s.h.dataTransferLength, s.length);
    EXPECT_EQ(s.h.timeOutValue, s.seconds);
  }

  // The longest command: frame length 258 travels as 0x02 in the CDB.
  DeviceSelectTarget(h, 0x12);
  const Bytes longest(255, 0x5A);
  EXPECT_EQ(Exchange(h, longest).status, 0x9000u);
  // 255 command bytes + 3 = 258 = 0x102; the CDB's one length byte holds only 0x02, while the
  // header's transfer length carries the full 258 and the frame head stores 0xFF as the command
  // length.
  EXPECT_EQ(requests[2].cdb[2], 0x02);
  EXPECT_EQ(requests[2].header.dataTransferLength, 258u);
  EXPECT_EQ(Bytes(requests[2].dataOut.begin(), requests[2].dataOut.begin() + 3), (Bytes{0x12, 0x00, 0xFF}));
  EXPECT_EQ(scsi.At(id).commands.back(), longest);
}

TEST_F(MassStorageTest, AnswerLengthInBothForms) {
  const int id = Plug("D1");
  DeviceHandle* h = Open("flashdisk1");
  // An answer frame is 00, then a two-byte total T of data plus status word: in the short form T
  // is the sum of both bytes (00 04 and 03 01 both give 4); when the first has its top bit set, T
  // = (first & 0x7F) * 256 + second, so 81 02 gives 258 = 256 data bytes + 2.
  Bytes long256 = {0x00, 0x81, 0x02};
  for (int i = 0; i < 256; ++i) long256.push_back(static_cast<std::uint8_t>(i));
  long256.insert(long256.end(), {0x90, 0x00});
  const Bytes farTooLong = {0x00, 0xFF, 0xFF};  // 32767 bytes announced

  const struct {
    const char* name;
    Bytes delivered;
    std::size_t capacity;
    std::uint32_t status;
    std::uint32_t count;  // checked for reader status words
  } cases[] = {
      {"short form 00 04", {0x00, 0x00, 0x04, 0xAA, 0xBB, 0x90, 0x00}, 1024, 0x9000, 2},
      {"short form adds both bytes", {0x00, 0x03, 0x01, 0xAA, 0xBB, 0x62, 0x83}, 1024, 0x6283, 2},
      {"status word only", {0x00, 0x00, 0x02, 0x6A, 0x82}, 1024, 0x6A82, 0},
      {"long form 81 02", long256, 1024, 0x9000, 256},
      {"more than the caller holds", long256, 255, devicelink::kStatusResponseTooLarge, 0},
      {"announced far beyond", farTooLong, 1024, devicelink::kStatusResponseTooLarge, 0},
      {"fewer than two bytes", {0x00, 0x00, 0x01, 0x90}, 1024, devicelink::kStatusReaderError, 0},
      {"cut short of what it announces", {0x00, 0x00, 0x06, 0x90, 0x00}, 1024, devicelink::kStatusReaderError, 0},
      {"no data", {}, 1024, devicelink::kStatusReaderError, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scsi.At(id).script = {Passes(), Delivers(c.delivered)};
    const Result r = Exchange(h, kCommand, c.capacity);
    EXPECT_EQ(r.status, c.status);
    // Count and data are checked only for the card-status cases: the data must equal the delivered
    // frame after its three-byte head, and the count is T - 2.
    if (c.status < 0xFF00 && c.status != devicelink::kStatusReaderError) {
      EXPECT_EQ(r.count, c.count);
      EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), c.delivered.begin() + 3));
    }
  }

  // DeviceExchange reports 256 data bytes as too long for its length byte.
  scsi.At(id).script = {Passes(), Delivers(long256)};
  std::uint8_t len = 0;
  Bytes resp(1024);
  // The 256 bytes fit the 1024-byte buffer, but DeviceExchange's one-byte length cannot hold 256,
  // so it answers its own too-long status from the library.
  EXPECT_EQ(DeviceExchange(h, 5, kCommand.data(), &len, resp.data(), resp.size()), devicelink::kStatusMassStorageTooLong);
  EXPECT_EQ(DeviceLastResultSource(), DEVICELINK_SOURCE_LIBRARY);
}

TEST_F(MassStorageTest, ReaderConditionsAndLoops) {
  const int id = Plug("D1");
  SimScsiDevice& d = scsi.At(id);
  DeviceHandle* h = Open("flashdisk1");
  // A well-formed answer frame holding only 90 00.
  const Bytes answer = SimScsiDevices::AnswerFrame({0x90, 0x00});
  auto times = [](int n, SimScsiOutcome o) { return std::deque<SimScsiOutcome>(static_cast<std::size_t>(n), o); };
  auto then = [](std::deque<SimScsiOutcome> a, const std::deque<SimScsiOutcome>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };

  // Per case: the script, the status, the counts of sends, receives and 10 ms pauses, and the last
  // receive's limit. A busy reader is sent again after each pause, at most 100 sends; a not-ready
  // answer is asked for again, at most 10 receives; not ready on the send raises the receive limit
  // from 60 s to 180 s; UNIT ATTENTION is retried once per stage, and a second one on the send
  // fails the exchange.
  const struct {
    const char* name;
    std::deque<SimScsiOutcome> script;
    std::uint32_t status;
    std::size_t sends, receives, pauses;
    std::uint32_t receiveSeconds;
  } cases[] = {
      {"busy through 100 sends", times(100, Reader(kBusy)), devicelink::kStatusReaderBusy, 100, 0, 100, 0},
      {"busy 99 times", then(times(99, Reader(kBusy)), {Passes(), Delivers(answer)}), 0x9000, 100, 1, 99, 60},
      {"error on send", {Reader(kFailed)}, devicelink::kStatusReaderError, 1, 0, 0, 0},
      {"not ready on send: long limit", {Reader(kNotReady), Delivers(answer)}, 0x9000, 1, 1, 0, 180},
      {"not ready through 10 receives", then({Passes()}, times(10, Reader(kNotReady))),
       devicelink::kStatusAnswerNotReady, 1, 10, 10, 60},
      {"not ready 9 times", then(then({Passes()}, times(9, Reader(kNotReady))), {Delivers(answer)}), 0x9000, 1, 10,
       9, 60},
      {"error on receive", {Passes(), Reader(kFailed)}, devicelink::kStatusReaderError, 1, 1, 0, 60},
      // A send the device refuses with sense data other than the reader's never reached the
      // reader: the exchange ends instead of asking for an answer to a command never taken.
      {"other sense data on send", {{false, Sense(0x3A, kBusy), std::nullopt}, Delivers(answer)},
       devicelink::kStatusFailure, 1, 0, 0, 0},
      {"too short for the reader's condition", {{false, Sense(0xCA, kBusy, 12), std::nullopt}, Delivers(answer)},
       devicelink::kStatusFailure, 1, 0, 0, 0},
      {"busy status without sense on send", {{false, {}, std::nullopt, 0x08}, Delivers(answer)},
       devicelink::kStatusFailure, 1, 0, 0, 0},
      {"reservation conflict on send", {{false, {}, std::nullopt, 0x18}, Delivers(answer)},
       devicelink::kStatusFailure, 1, 0, 0, 0},
      {"other sense data on receive", {Passes(), {false, Sense(0x3A, kBusy), std::nullopt}}, 0x6FFD, 1, 1, 0, 60},
      // The first request after a reset answers UNIT ATTENTION: asked once more, at either stage.
      {"unit attention on send", {UnitAttention(), Passes(), Delivers(answer)}, 0x9000, 2, 1, 0, 60},
      {"unit attention on send, descriptor sense", {UnitAttentionDescriptor(), Passes(), Delivers(answer)},
       0x9000, 2, 1, 0, 60},
      {"unit attention twice on send", {UnitAttention(), UnitAttention(), Passes(), Delivers(answer)},
       devicelink::kStatusFailure, 2, 0, 0, 0},
      {"unit attention on receive", {Passes(), UnitAttention(), Delivers(answer)}, 0x9000, 1, 2, 0, 60},
      {"unit attention on receive, descriptor sense", {Passes(), UnitAttentionDescriptor(), Delivers(answer)},
       0x9000, 1, 2, 0, 60},
      {"unit attention on both stages", {UnitAttention(), Passes(), UnitAttention(), Delivers(answer)}, 0x9000, 2,
       2, 0, 60},
      {"failed send", {{true, {}, std::nullopt}}, devicelink::kStatusFailure, 1, 0, 0, 0},
      {"failed receive", {Passes(), {true, {}, std::nullopt}}, devicelink::kStatusFailure, 1, 1, 0, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d.requests.clear();
    clock.pauses.clear();
    d.script = c.script;
    EXPECT_EQ(Exchange(h, kCommand).status, c.status);
    // Sends are counted by their CDB; every other request is a receive.
    EXPECT_EQ(std::count_if(d.requests.begin(), d.requests.end(), IsSend), static_cast<std::ptrdiff_t>(c.sends));
    EXPECT_EQ(d.requests.size() - c.sends, c.receives);
    // Each pause lasts 10 ms; the busy-through-100 case has 100 sends and also 100 pauses.
    EXPECT_EQ(clock.pauses, std::vector<std::uint32_t>(c.pauses, 10));
    if (c.receives > 0) {
      EXPECT_EQ(d.requests.back().header.timeOutValue, c.receiveSeconds);
    }
  }
  // The failed send and the failed receive are the only requests the device refused; class 2
  // forwards both, and with forwardAnswer unset both forwards fail.
  EXPECT_EQ(forwarded.size(), 2u) << "only the two refused requests go to the pipe service";
}

TEST_F(MassStorageTest, ClassTwoForwardsARefusedRequestThroughThePipeService) {
  const int id = Plug("D1");
  DeviceHandle* h = Open("flashdisk1");
  SimScsiDevice& d = scsi.At(id);
  // The device refuses both requests; the service carries them out.
  d.script = {{true, {}, std::nullopt}, {true, {}, std::nullopt}};
  // Byte 8 of the block is the direction; only the receive block has it at 1, so only that one
  // gets an answer frame at data offset 80 and its transfer length in bytes 12 to 15.
  forwardAnswer = [](std::uint8_t* block, std::uint32_t size) {
    if (size != 65616 || block[8] != 1) return true;  // the send: nothing to report
    const Bytes frame = SimScsiDevices::AnswerFrame({0x01, 0x02, 0x90, 0x00});
    std::memcpy(block + 80, frame.data(), frame.size());
    block[12] = static_cast<std::uint8_t>(frame.size());  // DataTransferLength
    block[13] = block[14] = block[15] = 0;
    return true;
  };
  const Result r = Exchange(h, kCommand);
  EXPECT_EQ(r.status, 0x9000u);
  EXPECT_EQ(r.data, (Bytes{0x01, 0x02}));
  // Both refused stages are forwarded with the same control code and a 65616-byte block, 80 header
  // and sense bytes plus 65536 data bytes.
  ASSERT_EQ(forwarded.size(), 2u);
  for (const Forwarded& f : forwarded) {
    EXPECT_EQ(f.handle, h->osHandle);
    EXPECT_EQ(f.code, 0x4D004u);
    EXPECT_EQ(f.input.size(), 65616u);
    EXPECT_EQ(f.outputSize, 65616u);
  }
  // In the forwarded send block the CDB sits at offset 28 and the frame at the data offset 80.
  EXPECT_EQ(Bytes(forwarded[0].input.begin() + 28, forwarded[0].input.begin() + 31), (Bytes{0xFE, 0xF0, 0x08}));
  EXPECT_EQ(Bytes(forwarded[0].input.begin() + 80, forwarded[0].input.begin() + 84), (Bytes{0x13, 0x00, 0x05, 0x00}));

  // A refusal of the service too fails the exchange; on class 1 nothing is forwarded.
  forwardAnswer = nullptr;
  d.script = {{true, {}, std::nullopt}};
  EXPECT_EQ(Exchange(h, kCommand).status, devicelink::kStatusFailure);
  os.SetClass(1);
  forwarded.clear();
  d.script = {{true, {}, std::nullopt}};
  EXPECT_EQ(Exchange(h, kCommand).status, devicelink::kStatusFailure);
  EXPECT_TRUE(forwarded.empty());

  EXPECT_EQ(Exchange(kInvalidDeviceHandle, kCommand).status, devicelink::kStatusFailure);
  EXPECT_EQ(Exchange(nullptr, kCommand).status, devicelink::kStatusFailure);
}

// ---- class 0 ----------------------------------------------------------------------------------

constexpr const char* kStartKey = "Software\\RavadOdoz\\DeviceStart";

// On class 0 an open reads ApplyRegistryValues up to ten times until it holds 1: 1 opens, 2 fails
// at once, and 0, 3 or an empty value use all ten reads with the clock left at 0. A value longer
// than 10 bytes or a failed read stops after one read with 3000 ms waited; a four-byte 1 0 0 0
// counts as 1.
TEST_F(MassStorageTest, ClassZeroStartFlag) {
  os.SetClass(0);
  const int first = PlugVendorInterface();
  const struct {
    const char* name;
    bool key;
    std::vector<Bytes> values;  // read in turn; empty: the read fails
    bool opens;
    std::size_t reads;
    std::uint64_t waitedMs;
  } cases[] = {
      {"no key", false, {}, false, 0, 0},
      {"flag 1", true, {{1}}, true, 1, 0},
      {"flag 2", true, {{2}}, false, 1, 0},
      {"flag 1 on the third read", true, {{0}, {0}, {1, 0, 0, 0}}, true, 3, 0},
      {"ten reads of 0", true, {{0}}, false, 10, 0},
      {"ten reads of 3", true, {{3}}, false, 10, 0},
      {"empty value", true, {Bytes{}}, false, 10, 0},
      {"value longer than 10 bytes", true, {Bytes(11, 1)}, false, 1, 3000},
      {"failed read", true, {}, false, 1, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reg.RemoveKey(kStartKey);
    if (c.key) reg.AddKey(kStartKey);
    if (!c.values.empty()) reg.SetSequence(kStartKey, "ApplyRegistryValues", c.values);
    reg.reads.clear();
    clock.now = 0;
    DeviceHandle* h = Open("flashdisk0");
    EXPECT_EQ(IsValidHandle(h), c.opens);
    EXPECT_EQ(reg.reads.size(), c.reads);
    EXPECT_EQ(clock.now, c.waitedMs);
    // The start key is closed after every open, whether or not it succeeded.
    EXPECT_EQ(reg.keysOpen, 0);
    // flashdisk0 reaches the first vendor interface, with number 0 and target 0x13.
    if (IsValidHandle(h)) {
      EXPECT_EQ(DeviceOf(h), first);
      EXPECT_EQ(h->deviceNumber, 0);
      EXPECT_EQ(h->target, 0x13);
    }
  }
}

TEST_F(MassStorageTest, ClassZeroNamesAndExchange) {
  os.SetClass(0);
  reg.AddKey(kStartKey);
  reg.SetSequence(kStartKey, "ApplyRegistryValues", {{1}});
  PlugVendorInterface();
  const int second = PlugVendorInterface();
  // On class 0 names count vendor interfaces from 0, so flashdisk1 is the second; disk readers,
  // cdrom names and a name without a number are not reached.
  Plug("D1");  // disks are not reached on class 0
  EXPECT_EQ(DeviceOf(Open("flashdisk1")), second);
  EXPECT_EQ(Open("flashdisk2"), kInvalidDeviceHandle);
  EXPECT_EQ(Open("cdrom0"), kInvalidDeviceHandle);
  EXPECT_EQ(Open("flashdisk"), kInvalidDeviceHandle);

  DeviceHandle* h = Open("flashdisk1");
  SimScsiDevice& d = scsi.At(second);
  d.requests.clear();
  d.reader = [](const Bytes&) { return Bytes{0x11, 0x90, 0x00}; };
  Result r = Exchange(h, kCommand);
  EXPECT_EQ(r.status, 0x9000u);
  EXPECT_EQ(r.data, Bytes{0x11});
  ASSERT_EQ(d.requests.size(), 2u);
  // The class 0 send is a direct request with a 60 s limit and 32 sense bytes, carrying the same
  // CDB and frame as on class 2.
  EXPECT_TRUE(d.requests[0].direct);
  EXPECT_EQ(d.requests[0].cdb, (Bytes{0xFE, 0xF0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(d.requests[0].dataOut, (Bytes{0x13, 0x00, 0x05, 0x00, 0x84, 0x00, 0x00, 0x08}));
  EXPECT_EQ(d.requests[0].header.timeOutValue, 60u);
  EXPECT_EQ(d.requests[0].header.senseInfoLength, 32);
  EXPECT_EQ(d.requests[1].cdb, (Bytes{0xFE, 0xF1, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The receive asks for a fixed 2048 bytes instead of the 65536 used on class 2.
  EXPECT_EQ(d.requests[1].header.dataTransferLength, 2048u);
  EXPECT_EQ(d.requests[1].header.dataIn, 1);

  // A one-byte command travels in a zero-filled buffer of 8 bytes.
  d.requests.clear();
  EXPECT_EQ(Exchange(h, {0x42}).status, 0x9000u);
  // The frame 13 00 01 42 is 4 bytes, so the CDB says 4 while 8 bytes travel, zero-filled after
  // the frame.
  EXPECT_EQ(d.requests[0].cdb[2], 0x04);
  EXPECT_EQ(d.requests[0].dataSize, 8u);
  EXPECT_EQ(d.requests[0].dataOut, (Bytes{0x13, 0x00, 0x01, 0x42, 0, 0, 0, 0}));
}

TEST_F(MassStorageTest, ClassZeroLoopsAndBuffer) {
  os.SetClass(0);
  reg.AddKey(kStartKey);
  reg.SetSequence(kStartKey, "ApplyRegistryValues", {{1}});
  const int id = PlugVendorInterface();
  DeviceHandle* h = Open("flashdisk0");
  SimScsiDevice& d = scsi.At(id);
  const Bytes answer = SimScsiDevices::AnswerFrame({0x90, 0x00});
  auto times = [](int n, SimScsiOutcome o) { return std::deque<SimScsiOutcome>(static_cast<std::size_t>(n), o); };
  Bytes fits = {0x00, 0x87, 0xFD};  // T = 2045: the whole frame fills the 2048 bytes
  fits.resize(3 + 2045, 0x33);
  // The status word takes the frame's last two bytes, indices 2046 and 2047.
  fits[2046] = 0x90;
  fits[2047] = 0x00;
  // One byte more than fits: the limit is the 2048-byte receive, not the caller's capacity of
  // 4096.
  Bytes beyond = {0x00, 0x87, 0xFE};  // T = 2046

  // On class 0 the busy send is repeated up to 100 times and then the receive follows anyway.
  std::deque<SimScsiOutcome> busyThenAnswer = times(100, Reader(kBusy));
  busyThenAnswer.push_back(Delivers(answer));
  std::deque<SimScsiOutcome> notReady = times(100, Reader(kNotReady));
  notReady.push_front(Passes());
  // Unlike the class 2 test, 100 attempts here bring 99 pauses, none after the last; 100 not-ready
  // receives end in kStatusReaderBusy, and a reader error on the send is not looked at.
  const struct {
    const char* name;
    std::deque<SimScsiOutcome> script;
    std::size_t capacity;
    std::uint32_t status;
    std::size_t requests, pauses;
  } cases[] = {
      {"busy through 100 sends, then the receive all the same", busyThenAnswer, 1024, 0x9000, 101, 99},
      {"not ready through 100 receives", notReady, 1024, devicelink::kStatusReaderBusy, 101, 99},
      {"error on send not looked at", {Reader(kFailed), Delivers(answer)}, 1024, 0x9000, 2, 0},
      {"error on receive", {Passes(), Reader(kFailed)}, 1024, devicelink::kStatusReaderError, 2, 0},
      {"answer filling the buffer", {Passes(), Delivers(fits)}, 4096, 0x9000, 2, 0},
      {"answer beyond the buffer", {Passes(), Delivers(beyond)}, 4096, devicelink::kStatusResponseTooLarge, 2, 0},
      {"failed request", {{true, {}, std::nullopt}}, 1024, devicelink::kStatusFailure, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d.requests.clear();
    clock.pauses.clear();
    d.script = c.script;
    const Result r = Exchange(h, kCommand, c.capacity);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(d.requests.size(), c.requests);
    EXPECT_EQ(clock.pauses, std::vector<std::uint32_t>(c.pauses, 10));
    if (c.status == 0x9000 && c.capacity == 4096) {
      // 2045 - 2 = 2043 data bytes once the status word is taken off.
      EXPECT_EQ(r.count, 2043u);
    }
  }
}

}  // namespace
