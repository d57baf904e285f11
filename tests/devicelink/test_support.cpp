/*
 * Provides recording fakes for the transport routines, installed into devicelink::State by
 * DeviceLinkTest. Each fake appends what it received to one shared Recorder, then answers as that
 * Recorder's fields say. Opens succeed only for transports listed in succeeding, exchanges walk
 * the replies script, and the close fakes return their configured results or throw. SetUp resets
 * the Recorder and the state before installing the fakes, and TearDown resets both again.
 */
#include "test_support.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace dltest {

// A function-local static, so every fake and test shares one Recorder. The fixtures reset it by
// assigning a fresh Recorder.
Recorder& Rec() {
  static Recorder recorder;
  return recorder;
}

namespace {

bool Succeeds(const std::string& transport) {
  const auto& s = Rec().succeeding;
  return std::find(s.begin(), s.end(), transport) != s.end();
}

// The call is recorded whether or not it succeeds. A refused open returns kInvalidDeviceHandle and
// makes no record.
DeviceHandle* RecordOpen(OpenCall call, std::uint8_t kind, bool allowed = true) {
  const bool ok = allowed && Succeeds(call.transport);
  Rec().opens.push_back(std::move(call));
  if (!ok) return kInvalidDeviceHandle;
  return MakeHandle(kind);
}

std::uint32_t FakeExchange(const char* routine, DeviceHandle* handle, std::uint32_t cmdLen,
                           const std::uint8_t* cmd, std::uint32_t* respLen,
                           std::span<std::uint8_t> resp) {
  auto& rec = Rec();
  ExchangeCall call;
  call.routine = routine;
  call.handle = handle;
  // The target is read during the call, so a test can check what the handle held at that moment.
  call.targetDuringCall = handle->target;
  call.cmdLen = cmdLen;
  // At most 300 command bytes are kept. A null command keeps none, but cmdLen is still recorded.
  if (cmd != nullptr) call.cmd.assign(cmd, cmd + std::min<std::uint32_t>(cmdLen, 300));
  call.countIn = *respLen;
  call.capacity = resp.size();
  rec.exchanges.push_back(call);

  Reply reply;
  if (!rec.replies.empty()) {
    // Replies are used in order and the last one repeats. With two replies, calls 1, 2 and 3 get
    // replies 0, 1 and 1, because the index is clamped while nextReply keeps counting.
    reply = rec.replies[std::min(rec.nextReply, rec.replies.size() - 1)];
    ++rec.nextReply;
  }
  if (reply.throwException) throw std::runtime_error("transport fault");
  // Like a well-behaved transport: never copy past the caller's buffer.
  if (reply.data.size() > resp.size()) {
    // The refusal comes before anything is copied or the count is set, so the caller's buffer and
    // count stay as they came.
    return devicelink::kStatusResponseTooLarge;
  }
  if (!reply.data.empty()) std::memcpy(resp.data(), reply.data.data(), reply.data.size());
  // A count of 0 or more is reported as given, -1 reports the data size, and any other negative
  // value leaves the caller's count untouched.
  if (reply.count >= 0) {
    *respLen = static_cast<std::uint32_t>(reply.count);
  } else if (reply.count == -1) {
    *respLen = static_cast<std::uint32_t>(reply.data.size());
  }
  return reply.result;
}

// Each wrapper differs only in the routine label it records.
#define FAKE_EXCHANGE(fn, label)                                                          \
  std::uint32_t fn(DeviceHandle* h, std::uint32_t n, const std::uint8_t* c, std::uint32_t* rl, \
                   std::span<std::uint8_t> r) {                                           \
    return FakeExchange(label, h, n, c, rl, r);                                           \
  }

FAKE_EXCHANGE(FakeVendorFile, "vendorFile")
FAKE_EXCHANGE(FakeSerialShort, "serialShort")
FAKE_EXCHANGE(FakeVendorBlock, "vendorBlock")
FAKE_EXCHANGE(FakeScsi, "scsi")
FAKE_EXCHANGE(FakeHidFeature, "hidFeature")
FAKE_EXCHANGE(FakeHidFixed, "hidFixed")
FAKE_EXCHANGE(FakeVendorControl, "vendorControl")
FAKE_EXCHANGE(FakeVendorRestart, "vendorRestart")
FAKE_EXCHANGE(FakeSerialLong, "serialLong")
FAKE_EXCHANGE(FakeHidRecord, "hidRecord")
FAKE_EXCHANGE(FakeTcpEnveloped, "tcpEnveloped")
FAKE_EXCHANGE(FakePcsc, "pcsc")
FAKE_EXCHANGE(FakeTcpPlain, "tcpPlain")
#undef FAKE_EXCHANGE

DeviceHandle* FakeSerialOpen(const char* name, std::uint32_t baud, std::uint32_t option,
                             devicelink::SerialProfile profile) {
  auto& rec = Rec();
  // This is a post-decrement, so a value of 2 lets two opens through. The counter drops on every
  // call, refused ones included.
  const bool allowed = rec.serialOpensAllowed-- > 0;
  // The extra field is 0 for the probe profile and 1 for any other profile.
  DeviceHandle* h = RecordOpen(
      {"serial", name, baud, option, profile == devicelink::SerialProfile::kProbe ? 0 : 1},
      kKindSerialShort, allowed);
  // Only successful records get the configured target.
  if (IsValidHandle(h)) h->target = rec.serialTarget;
  return h;
}
DeviceHandle* FakeHidOpen(const char* name) {
  return RecordOpen({"hid", name, 0, 0, -1}, kKindHidFeature);
}
DeviceHandle* FakePcscOpen(const char* name, std::uint32_t param, std::uint32_t option) {
  return RecordOpen({"pcsc", name, param, option, -1}, kKindPcsc);
}
DeviceHandle* FakeTcpOpen(const char* address, std::uint32_t port, std::uint8_t kind,
                          std::uint8_t option) {
  // The kind is both recorded and given to the record.
  return RecordOpen({"tcp", address, port, option, kind}, kind);
}
DeviceHandle* FakeFlashDiskOpen(const char* name, std::uint32_t param, std::uint32_t option) {
  return RecordOpen({"flashdisk", name, param, option, -1}, kKindMassStorage);
}
DeviceHandle* FakeCdromOpen(const char* name, std::uint32_t param, std::uint32_t option) {
  return RecordOpen({"cdrom", name, param, option, -1}, kKindMassStorage);
}
DeviceHandle* FakeVendorOpen(const char* name, std::uint32_t param) {
  return RecordOpen({"vendor", name, param, 0, -1}, kKindVendorFile);
}
DeviceHandle* FakePipeOpen(const char* name, std::uint32_t param, std::uint8_t option) {
  return RecordOpen({"pipe", name, param, option, -1}, kKindMassStorage);
}
std::int32_t FakeTcpClose(DeviceHandle*) {
  Rec().closes.push_back("tcp");
  // The close is recorded before the configured throw, so a throwing close still appears in
  // closes.
  if (Rec().closeThrows) throw std::runtime_error("close fault");
  return Rec().tcpCloseResult;
}
std::int32_t FakePcscDisconnect(DeviceHandle*) {
  Rec().closes.push_back("pcsc-disconnect");
  if (Rec().closeThrows) throw std::runtime_error("close fault");
  return 0;
}
std::int32_t FakePcscRelease() {
  Rec().closes.push_back("pcsc-release");
  return Rec().pcscReleaseResult;
}

}  // namespace

// Points each table entry the fakes cover at its fake. Every exchange kind has its own label, so a
// test can tell which routine a command reached.
void InstallFakeTransports() {
  auto& t = devicelink::GetState().transports;
  t.serialOpen = &FakeSerialOpen;
  t.serialShortExchange = &FakeSerialShort;
  t.serialLongExchange = &FakeSerialLong;
  t.hidOpen = &FakeHidOpen;
  t.hidFeatureExchange = &FakeHidFeature;
  t.hidFixedAddressExchange = &FakeHidFixed;
  t.hidRecordAddressExchange = &FakeHidRecord;
  t.pcscOpen = &FakePcscOpen;
  t.pcscExchange = &FakePcsc;
  t.pcscDisconnect = &FakePcscDisconnect;
  t.pcscRelease = &FakePcscRelease;
  t.tcpOpen = &FakeTcpOpen;
  t.tcpEnvelopedExchange = &FakeTcpEnveloped;
  t.tcpPlainExchange = &FakeTcpPlain;
  t.tcpClose = &FakeTcpClose;
  t.flashDiskOpen = &FakeFlashDiskOpen;
  t.cdromOpen = &FakeCdromOpen;
  t.scsiExchange = &FakeScsi;
  t.vendorDriverOpen = &FakeVendorOpen;
  t.vendorFileExchange = &FakeVendorFile;
  t.vendorBlockExchange = &FakeVendorBlock;
  t.vendorControlExchange = &FakeVendorControl;
  t.vendorRestartExchange = &FakeVendorRestart;
  t.pipeServiceOpen = &FakePipeOpen;
}

// The heap record is owned by the caller until DeviceClose. When a stream is set, the record also
// gets an osHandle opened on it.
DeviceHandle* MakeHandle(std::uint8_t kind, std::uint8_t target) {
  auto* h = new DeviceHandle{};
  h->kind = kind;
  h->target = target;
  if (Rec().stream != nullptr) h->osHandle = Rec().stream->Open();
  return h;
}

void DeviceLinkTest::SetUp() {
  // The Recorder is cleared first and given this fixture's stream, so records made during the test
  // open on it.
  Rec() = Recorder{};
  Rec().stream = &stream;
  devicelink::ResetState();
  auto& facilities = devicelink::GetState().platform;
  facilities.osVersion = &os;
  facilities.byteStream = &stream;
  facilities.namedPipe = &pipe;
  facilities.clock = &clock;
  facilities.serialPort = &serialPort;
  // Installed after ResetState, so the fakes replace whatever the reset left in the transport
  // table.
  InstallFakeTransports();
}

void DeviceLinkTest::TearDown() {
  devicelink::ResetState();
  // The Recorder is cleared so its pointer to this fixture's stream does not carry into the next
  // test.
  Rec() = Recorder{};
}

}  // namespace dltest
