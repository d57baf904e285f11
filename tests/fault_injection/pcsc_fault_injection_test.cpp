// What happens to pcscd on an operator's desk, done to the suite's own pcscd with the
// emulator's card in vpcd's reader: a package update restarts the daemon between two opens
// (after a failed open, with a handle still open), the daemon dies during an exchange, and
// readerlink's standard output goes away while PC/SC lines are written. One process of its
// own: it restarts and kills the daemon it started (never the machine's). Run under ASan, the
// rows also show that nothing leaks.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/pcsc.h"
#include "devicelink/state.h"
#include "platform/pcsc.h"
#include "support/device_exchange.h"
#include "support/pcsc_testbed.h"
#include "support/temp_folder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testsupport::Exchange;
using testsupport::PcscTestbed;

const Bytes kReadBinary = {0x00, 0xB0, 0x00, 0x00, 0x02};
const Bytes kSlowCommand = {0x80, 0x5A, 0x00, 0x00, 0x00};

bool IsPcscCode(std::uint32_t status) { return (status & 0xFFFF0000u) == 0x80100000u; }

class PcscFaultInjection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rules_ = new testsupport::TempFolder("pcsc_fault_injection");
    bed_ = new PcscTestbed;
    started_ = bed_->Start(CardArgs());
  }
  static void TearDownTestSuite() {
    delete bed_;
    bed_ = nullptr;
    delete rules_;
  }
  static std::vector<std::string> CardArgs() {
    // 80 5A is answered after 3 s: the daemon can be made to die during the exchange.
    return {"--rules", rules_->Write("card.rules", "80 5A -> 90 00 ; fault=slow:3000\n")};
  }

  void SetUp() override {
    ASSERT_TRUE(started_) << bed_->Error();
    if (!bed_->CardPresent()) ASSERT_TRUE(bed_->InsertCard(CardArgs())) << bed_->Error();
    devicelink::ResetState();
    devicelink::GetState().pcsc.diagnostics = [this](std::string_view line) { lines_.emplace_back(line); };
  }
  void TearDown() override {
    for (DeviceHandle* h : open_) DeviceClose(h);
    devicelink::ResetState();
  }

  DeviceHandle* Open(const std::string& name) {
    DeviceHandle* h = DeviceOpen(name.c_str(), 0, 0);
    if (IsValidHandle(h)) open_.push_back(h);
    return h;
  }
  std::int32_t Close(DeviceHandle* h) {
    std::erase(open_, h);
    return DeviceClose(h);
  }
  bool Said(const std::string& line) const {
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }

  static inline testsupport::TempFolder* rules_ = nullptr;
  static inline PcscTestbed* bed_ = nullptr;
  static inline bool started_ = false;
  Lines lines_;
  std::vector<DeviceHandle*> open_;
};

// pcscd stopped and started again between two opens: after a failed open (which leaves the
// context recorded) and after a closed one, the open after the restart works, without a line
// about the listing through the dead context.
TEST_F(PcscFaultInjection, RestartBetweenTwoOpens) {
  for (const bool failedOpenFirst : {true, false}) {
    SCOPED_TRACE(failedOpenFirst ? "after a failed open" : "after a closed handle");
    if (failedOpenFirst) {
      EXPECT_EQ(DeviceOpen(bed_->CcidName(PcscTestbed::kEmptyReader).c_str(), 0, 0), kInvalidDeviceHandle);
      EXPECT_TRUE(Said("Failed SCardConnect\n"));
    } else {
      DeviceHandle* h = Open(bed_->CcidName());
      ASSERT_TRUE(IsValidHandle(h));
      EXPECT_EQ(Exchange(h, kReadBinary).status, 0x9000u);
      EXPECT_EQ(Close(h), 0);
    }
    ASSERT_TRUE(bed_->RestartService(CardArgs())) << bed_->Error();
    lines_.clear();
    DeviceHandle* after = Open(bed_->CcidName());
    ASSERT_TRUE(IsValidHandle(after)) << (lines_.empty() ? "" : lines_.front());
    EXPECT_FALSE(Said("Failed SCardListReaders\n"));
    EXPECT_EQ(Exchange(after, kReadBinary).status, 0x9000u);
    EXPECT_EQ(Close(after), 0);
  }
}

// With a handle still open over the restart: its exchange answers pcscd's code, a new open
// works beside it, and closing the old handle releases the one context, as closing any
// handle does (the new handle then answers SCARD_E_INVALID_HANDLE).
TEST_F(PcscFaultInjection, RestartWithAHandleStillOpen) {
  DeviceHandle* old = Open(bed_->CcidName());
  ASSERT_TRUE(IsValidHandle(old));
  ASSERT_EQ(Exchange(old, kReadBinary).status, 0x9000u);
  ASSERT_TRUE(bed_->RestartService(CardArgs())) << bed_->Error();

  const std::uint32_t stale = Exchange(old, kReadBinary).status;
  EXPECT_TRUE(IsPcscCode(stale)) << std::hex << stale;
  DeviceHandle* fresh = Open(bed_->CcidName());
  ASSERT_TRUE(IsValidHandle(fresh)) << (lines_.empty() ? "" : lines_.back());
  EXPECT_EQ(Exchange(fresh, kReadBinary).status, 0x9000u);

  EXPECT_EQ(Close(old), 0);
  EXPECT_EQ(Exchange(fresh, kReadBinary).status, platform::kPcscInvalidHandle);
  EXPECT_EQ(Close(fresh), 0);
  // And the reader opens again.
  DeviceHandle* again = Open(bed_->CcidName());
  ASSERT_TRUE(IsValidHandle(again));
  EXPECT_EQ(Exchange(again, kReadBinary).status, 0x9000u);
}

// pcscd killed during an exchange: the exchange returns a PC/SC error code as the daemon
// dies, not when the card would have answered; once pcscd runs again the next open works.
TEST_F(PcscFaultInjection, DaemonKilledDuringAnExchange) {
  DeviceHandle* h = Open(bed_->CcidName());
  ASSERT_TRUE(IsValidHandle(h));
  std::uint32_t status = 0;
  std::thread killer([] {
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_TRUE(bed_->KillService()) << bed_->Error();
  });
  const auto start = Clock::now();
  status = Exchange(h, kSlowCommand).status;
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  killer.join();
  EXPECT_TRUE(IsPcscCode(status)) << std::hex << status;
  EXPECT_LT(took.count(), 2500) << "the exchange waited for the card's answer";

  ASSERT_TRUE(bed_->RestartService(CardArgs())) << bed_->Error();
  DeviceHandle* next = Open(bed_->CcidName());
  ASSERT_TRUE(IsValidHandle(next)) << (lines_.empty() ? "" : lines_.back());
  EXPECT_EQ(Exchange(next, kReadBinary).status, 0x9000u);
}

// readerlink's standard output a pipe whose reader has gone while DeviceLink writes its PC/SC
// lines ("Active protocol …"): readerlink ends with its own status (5), never by SIGPIPE.
TEST_F(PcscFaultInjection, ReaderlinkOutputClosedWhilePcscLinesAreWritten) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  ::close(out[0]);
  const std::string name = bed_->CcidName();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);  // as a shell starts it
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[1]);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDERR_FILENO);
    ::execl(READERLINK_PATH, READERLINK_PATH, "send", name.c_str(), "00B0000002", "00B0000002",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
}

}  // namespace
