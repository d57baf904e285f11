// What happens to real readers, done to DeviceLink's real counterparts: the emulator's serial
// front on a pseudo-terminal whose master goes away (a USB-serial adapter pulled) or whose tty
// is hung up (what the kernel does on an unplug), the emulator's TCP front killed in the middle
// of an answer or sending stray bytes after one, and a HID reader unplugged during an exchange
// (the simulated facility, which answers as hidraw does for a device that is gone). One table
// of rows per transport, each row setting up its counterpart, injecting the fault and checking
// that the exchange ends with a clear status within its limit, with nothing left spinning, and
// that the handle still closes and the reader opens again.
//
// The suite runs in a network namespace of its own (support/netns_gtest_main.cpp): its rows
// listen on com6's fixed port 127.0.0.1:9500.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/state.h"
#include "devicelink/status.h"
#include "platform/byte_stream.h"
#include "platform/sim/byte_stream.h"
#include "platform/sim/hid.h"
#include "platform/sim/os_version.h"
#include "support/device_exchange.h"
#include "support/emulator_process.h"
#include "support/port_alias.h"
#include "support/temp_folder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testsupport::EmulatorProcess;
using testsupport::Exchange;

constexpr std::uint32_t kCom6Address = 0x7F000001;  // com6's param: 127.0.0.1, port 9500
constexpr std::uint16_t kCom6Port = 9500;

// The real byte stream, counting the reads of ports: a port that keeps failing must not be
// read again and again.
class CountingStream final : public platform::ByteStream {
 public:
  bool Write(platform::OsHandle h, const void* data, std::uint32_t count, std::uint32_t* written) override {
    return real_.Write(h, data, count, written);
  }
  bool Read(platform::OsHandle h, void* buffer, std::uint32_t count, std::uint32_t* read) override {
    ++reads;
    return real_.Read(h, buffer, count, read);
  }
  bool SetReadTimeout(platform::OsHandle h, std::uint32_t ms) override { return real_.SetReadTimeout(h, ms); }
  bool Flush(platform::OsHandle h) override { return real_.Flush(h); }
  bool Close(platform::OsHandle h) override { return real_.Close(h); }

  std::atomic<int> reads{0};

 private:
  platform::ByteStream& real_ = platform::RealByteStream();
};

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs `fault` on another thread `afterMs` into `exchange`; how long the exchange took.
milliseconds WithFaultAfter(int afterMs, const std::function<void()>& fault,
                            const std::function<void()>& exchange) {
  std::thread injector([&] {
    std::this_thread::sleep_for(milliseconds(afterMs));
    fault();
  });
  const auto start = Clock::now();
  exchange();
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  injector.join();
  return took;
}

// Kills a program at once (SIGKILL: no goodbye on its connections), then reaps it.
void Kill(EmulatorProcess& emulator) {
  if (emulator.Pid() > 0) ::kill(emulator.Pid(), SIGKILL);
  emulator.Stop();
}

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    devicelink::ResetState();
    devicelink::GetState().platform.byteStream = &stream_;
  }
  void TearDown() override { devicelink::ResetState(); }

  std::string Rules(const std::string& text) { return temp_.Write("rules", text); }

  CountingStream stream_;
  testsupport::TempFolder temp_{"fault_injection"};
};

// ---- serial: the emulator's serial front on a pseudo-terminal, reached as com3 --------------

// A serial reader as com3 on a new pseudo-terminal; `rules` for the emulator.
struct SerialReader {
  explicit SerialReader(const std::string& rules) {
    started = emulator.Start({"--serial", "plain", "--rules", rules});
    if (started) alias = std::make_unique<testsupport::PortAlias>("com3", emulator.Ready());
  }
  EmulatorProcess emulator;
  bool started = false;
  std::unique_ptr<testsupport::PortAlias> alias;
};

TEST_F(FaultInjection, SerialPortWhoseOtherSideGoes) {
  constexpr std::uint32_t kByteMs = 1500;  // the per-byte limit of the working profile
  devicelink::GetState().serial.limits.workByteMs = kByteMs;
  // 80 CE waits in the long wait (3 s) for a reader that stays silent; A0 B0 is answered late.
  const std::string rules = Rules("80 CE -> 90 00 ; fault=silence\n"
                                  "A0 B0 -> 01 90 00 ; fault=slow:3000\n");
  const Bytes kSetWait = {0x80, 0x17, 0x56, 0x00, 0x01, 0x03};
  const Bytes kLongWait = {0x80, 0xCE, 0x00, 0x00, 0x00};
  const Bytes kSlow = {0xA0, 0xB0, 0x00, 0x00, 0x01};
  const Bytes kReadBinary = {0x00, 0xB0, 0x00, 0x00, 0x02};

  // The ways the other side goes: the pseudo-terminal's master closes with the emulator (a
  // cable pulled), or the tty is hung up (TIOCVHANGUP, what the kernel does on an unplug).
  const auto closeMaster = [](SerialReader& r) { Kill(r.emulator); };
  const auto hangUp = [](SerialReader& r) {
    const int other = ::open(r.emulator.Ready().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::ioctl(other, TIOCVHANGUP), 0) << "TIOCVHANGUP needs root: run the suite as root, as CI does";
    ::close(other);
  };
  struct Row {
    const char* what;
    std::function<void(SerialReader&)> fault;
    Bytes command;   // exchanged when the fault comes (or after it, for -1)
    int faultAtMs;   // into the exchange; -1: between exchanges
  };
  const Row rows[] = {
      {"master closed during the long wait", closeMaster, kLongWait, 300},
      {"master closed during an ordinary exchange", closeMaster, kSlow, 300},
      {"master closed between exchanges", closeMaster, kReadBinary, -1},
      {"tty hung up during an exchange", hangUp, kSlow, 300},
      {"tty hung up during the long wait", hangUp, kLongWait, 300},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SerialReader reader(rules);
    ASSERT_TRUE(reader.started) << reader.emulator.Error();
    DeviceHandle* h = DeviceOpen("com3", 9600, 'N');
    ASSERT_TRUE(IsValidHandle(h));
    ASSERT_EQ(Exchange(h, kSetWait).status, 0x9000u);

    if (row.faultAtMs < 0) row.fault(reader);
    stream_.reads = 0;
    const double cpuBefore = CpuSeconds();
    std::uint32_t status = 0;
    const milliseconds took = WithFaultAfter(
        std::max(row.faultAtMs, 0), [&] { if (row.faultAtMs >= 0) row.fault(reader); },
        [&] { status = Exchange(h, row.command).status; });
    const double cpu = CpuSeconds() - cpuBefore;

    EXPECT_EQ(status, devicelink::kStatusFailure);
    // Within one per-byte limit of the fault, not at the end of the wait or the repeat request.
    EXPECT_LT(took.count(), std::max(row.faultAtMs, 0) + static_cast<int>(kByteMs)) << took.count() << " ms";
    // A handful of reads, not one after another for as long as the exchange lasts.
    EXPECT_LE(stream_.reads.load(), 4) << "reads of a port that is gone";
    EXPECT_LT(cpu, 0.05 + 0.2 * static_cast<double>(took.count()) / 1000.0) << cpu << " s of CPU in " << took.count() << " ms";
    EXPECT_EQ(DeviceClose(h), 0);

    // The reader comes back (another adapter, or the same tty opened afresh): it opens again.
    SerialReader again(rules);
    ASSERT_TRUE(again.started) << again.emulator.Error();
    DeviceHandle* reopened = DeviceOpen("com3", 9600, 'N');
    ASSERT_TRUE(IsValidHandle(reopened));
    EXPECT_EQ(Exchange(reopened, kReadBinary).status, 0x9000u);
    EXPECT_EQ(DeviceClose(reopened), 0);
  }
}

// ---- TCP: the emulator's network front ------------------------------------------------------

TEST_F(FaultInjection, NetworkReaderFaults) {
  constexpr std::uint32_t kAnswerMs = 30000;
  devicelink::GetState().tcp.limits.answerMs = kAnswerMs;

  // Killed in the middle of an answer: half of it has arrived, the rest never will. The
  // exchange fails as the connection drops, not at the 30 s limit.
  {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.Start({"--tcp", "envelope", "--rules",
                                Rules("00 B0 -> 01 02 03 04 90 00 ; fault=split:2:5000\n")}))
        << emulator.Error();
    const std::string port = emulator.Ready().substr(emulator.Ready().rfind(':') + 1);
    DeviceHandle* h = DeviceOpen("ip127.0.0.1", static_cast<std::uint32_t>(std::stoul(port)), 0);
    ASSERT_TRUE(IsValidHandle(h));
    std::uint32_t status = 0;
    const milliseconds took = WithFaultAfter(
        500, [&] { Kill(emulator); }, [&] { status = Exchange(h, {0x00, 0xB0, 0x00, 0x00, 0x04}).status; });
    EXPECT_EQ(status, devicelink::kStatusNoValidAnswer);
    EXPECT_LT(took.count(), 2000) << "waited for the answer limit";
    EXPECT_EQ(DeviceClose(h), 0);
  }

  // A reader that sends its answer again after a while (stray bytes after a whole answer):
  // the next exchange still gets its own answer. com6, at its fixed port.
  {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.StartAtFixedPort(
        {"--tcp", "plain", "--rules", Rules("00 B0 00 00 01 -> 11 90 00 ; fault=repeat:50\n")}, kCom6Port))
        << emulator.Error();
    DeviceHandle* h = DeviceOpen("com6", kCom6Address, 0);
    ASSERT_TRUE(IsValidHandle(h));
    testsupport::ExchangeResult r = Exchange(h, {0x00, 0xB0, 0x00, 0x00, 0x01});
    EXPECT_EQ(r.status, 0x9000u);
    EXPECT_EQ(r.data, Bytes{0x11});
    std::this_thread::sleep_for(milliseconds(200));  // the stray bytes arrive
    r = Exchange(h, {0x00, 0xB0, 0x00, 0x00, 0x02});
    EXPECT_EQ(r.status, 0x9000u);
    EXPECT_EQ(r.data, (Bytes{0x00, 0x01})) << "the stray bytes were taken for the answer";
    EXPECT_EQ(DeviceClose(h), 0);
  }
}

// ---- HID: a reader unplugged during an exchange -----------------------------------------------

// The simulated facility answers as hidraw does for a device that is gone (ENODEV). A reader
// that is gone fails the exchange at once; the get-feature retries 5 s apart are for one that
// refuses a request.
TEST_F(FaultInjection, HidReaderUnpluggedDuringAnExchange) {
  struct Row {
    const char* what;
    std::uint16_t product;
    int requestsBeforeUnplug;
    std::uint32_t status;
    std::vector<std::uint32_t> pauses;  // virtual ms paused on the way
  };
  const Row rows[] = {
      {"feature reports, while the answer is polled", 0x0101, 2, devicelink::kStatusHidFeatureReadFailed, {10}},
      {"feature reports, while the command is sent", 0x0101, 0, devicelink::kStatusHidFeatureSendFailed, {}},
      {"record-address reports, while the command is written", 0x0A01, 0, devicelink::kStatusHidWriteFailed, {}},
      {"input reports, while the answer is awaited", 0x0701, 1, devicelink::kStatusHidReadTimeout, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    devicelink::ResetState();
    platform::sim::SimHidDevices hid;
    platform::sim::SimByteStream files;
    platform::sim::SimOsVersion os;
    auto& f = devicelink::GetState().platform;
    f.hid = &hid;
    f.clock = &hid.clock;
    f.byteStream = &files;
    f.osVersion = &os;
    platform::sim::SimHidDevice device;
    device.productId = row.product;
    device.reports = {Bytes(65, 0)};  // one busy report: the reader is still working
    device.reports.front()[2] = 0xC3;
    const int id = hid.Add(std::move(device));
    DeviceHandle* h = DeviceOpen("hid1", 0, 0);
    ASSERT_TRUE(IsValidHandle(h));
    hid.At(id).unplugAfterRequests = row.requestsBeforeUnplug;
    const std::uint64_t start = hid.clock.now;
    EXPECT_EQ(Exchange(h, {0x00, 0xB0, 0x00, 0x00, 0x02}).status, row.status);
    EXPECT_LE(hid.clock.now - start, 10u) << "virtual ms spent on a reader that is gone";
    EXPECT_EQ(hid.clock.pauses, row.pauses) << "a reader that is gone is not asked again";
    DeviceClose(h);
  }
}

}  // namespace
