#pragma once
// A PC/SC service with the emulator's card in its virtual reader, for the end-to-end tests
// and the benchmark of the PC/SC transport:
//
//   testsupport::PcscTestbed bed;
//   ASSERT_TRUE(bed.Start({"--rules", path})) << bed.Error();  // service up, card inserted
//   DeviceOpen(bed.CcidName().c_str(), 0, 0);                  // "ccid1" or wherever the
//                                                              // card's reader stands
//
// A pcscd the machine already runs is used when vpcd listens on its standard port (the
// card's reader is then found wherever it stands in that daemon's list); otherwise the
// testbed starts a pcscd of its own (PrivatePcscd, which needs root) and stops it by its PID
// when it goes. vpcd's readers appear some time after the daemon starts, and a card some
// time after the emulator connects: both are awaited within a time limit. Every failure says
// why; nothing is skipped.
//
// Call Start() before the process's first PC/SC call (the private daemon's socket is chosen
// through the environment, which the PC/SC library reads once). Link the PC/SC library and
// reader_emulator_test_support.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/pcsc.h"
#include "support/emulator_process.h"
#include "support/private_pcscd.h"

namespace testsupport {

class PcscTestbed {
 public:
  static constexpr const char* kCardReader = "Virtual PCD 00 00";   // holds the emulated card
  static constexpr const char* kEmptyReader = "Virtual PCD 00 01";  // vpcd's second reader
  static constexpr std::uint16_t kStandardVpcdPort = 35963;
  static constexpr const char* kStandardSocket = "/run/pcscd/pcscd.comm";

  PcscTestbed() = default;
  PcscTestbed(const PcscTestbed&) = delete;
  PcscTestbed& operator=(const PcscTestbed&) = delete;
  ~PcscTestbed() {
    emulator_.Stop();
    if (context_ != 0) pcsc().ReleaseContext(context_);
    // pcscd_ stops the daemon it started, by its PID.
  }

  // Finds or starts the service, waits for the virtual readers and inserts the card
  // (reader-emulator --vpcd with `cardArgs`). With `ownDaemon` the testbed always starts a
  // pcscd of its own (a test that restarts the daemon needs one; it needs root).
  bool Start(const std::vector<std::string>& cardArgs = {},
             std::chrono::milliseconds limit = std::chrono::seconds(10), bool ownDaemon = false) {
    limit_ = limit;
    if (!ownDaemon && MachinePcscdServesVpcd()) {
      vpcd_ = "127.0.0.1:" + std::to_string(kStandardVpcdPort);
      machinePcscd_ = true;
    } else {
      if (!pcscd_.Start(limit)) {
        return Fail(pcscd_.Error() +
                    "\nThe PC/SC end-to-end tests need pcscd with vsmartcard-vpcd (scripts/setup). "
                    "Run them as root, so that they can start a pcscd of their own, or start "
                    "pcscd beforehand (sudo pcscd) with vpcd on its standard port 35963.");
      }
      vpcd_ = pcscd_.VpcdAddress();
    }
    if (pcsc().EstablishContext(platform::PcscScope::kSystem, context_) != 0) {
      context_ = 0;
      return Fail("no PC/SC context although pcscd runs");
    }
    if (!Await([&] { return Position(kCardReader) != 0 && Position(kEmptyReader) != 0; })) {
      return Fail(std::string("pcscd does not list \"") + kCardReader + "\" and \"" +
                  kEmptyReader + "\" in time");
    }
    return InsertCard(cardArgs);
  }

  // Restarts the testbed's own pcscd (the card goes out with it) and waits until it lists
  // vpcd's readers again; then puts a new card in. The machine's daemon is not restarted.
  bool RestartService(const std::vector<std::string>& cardArgs = {}) {
    if (machinePcscd_) return Fail("the machine's pcscd serves vpcd: a test does not restart it");
    emulator_.Stop();
    if (context_ != 0) pcsc().ReleaseContext(context_);
    context_ = 0;
    if (!pcscd_.Restart(limit_)) return Fail(pcscd_.Error());
    vpcd_ = pcscd_.VpcdAddress();
    if (pcsc().EstablishContext(platform::PcscScope::kSystem, context_) != 0) {
      context_ = 0;
      return Fail("no PC/SC context from the restarted pcscd");
    }
    if (!Await([&] { return Position(kCardReader) != 0 && Position(kEmptyReader) != 0; })) {
      return Fail("the restarted pcscd does not list vpcd's readers in time");
    }
    return InsertCard(cardArgs);
  }

  // Kills the testbed's own pcscd at once (SIGKILL, as when it crashes), leaving it dead until
  // RestartService. The machine's daemon is not killed.
  bool KillService() {
    if (machinePcscd_) return Fail("the machine's pcscd serves vpcd: a test does not kill it");
    if (pcscd_.Pid() <= 0 || ::kill(pcscd_.Pid(), SIGKILL) != 0) return Fail("no pcscd of the testbed's own runs");
    return true;
  }

  // Puts a new card in (the testbed's previous one is taken out first) and waits until
  // pcscd sees a card.
  bool InsertCard(const std::vector<std::string>& cardArgs) {
    if (emulator_.Pid() > 0 && !RemoveCard()) return false;
    std::vector<std::string> args{"--vpcd", vpcd_};
    args.insert(args.end(), cardArgs.begin(), cardArgs.end());
    if (!emulator_.Start(args)) return Fail(emulator_.Error());
    if (!Await([&] { return CardPresent(); })) {
      return Fail(std::string("pcscd sees no card in \"") + kCardReader + "\" in time");
    }
    return true;
  }

  // Takes the card out (the emulator closes its connection to vpcd) and waits until pcscd
  // notices.
  bool RemoveCard() {
    emulator_.Stop();
    if (Await([&] { return !CardPresent(); })) return true;
    return Fail(std::string("pcscd still sees a card in \"") + kCardReader + "\"");
  }

  bool CardPresent() {
    bool present = false;
    platform::CardPresent(pcsc(), context_, kCardReader, present);
    return present;
  }

  // The service's reader list now.
  std::vector<std::string> Readers() {
    const char* list = nullptr;
    if (pcsc().ListReaders(context_, &list) != 0) return {};
    std::vector<std::string> names = platform::SplitReaderList(list);
    pcsc().FreeMemory(context_, list);
    return names;
  }

  // 1-based place of `reader` in the service's list; 0 when it is not listed.
  std::size_t Position(const std::string& reader) {
    const std::vector<std::string> names = Readers();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == reader) return i + 1;
    }
    return 0;
  }

  // The device name that reaches `reader`: "ccid" and its place in the list.
  std::string CcidName(const std::string& reader = kCardReader) {
    return "ccid" + std::to_string(Position(reader));
  }

  bool UsesMachinePcscd() const { return machinePcscd_; }
  const std::string& Error() const { return error_; }

 private:
  static platform::Pcsc& pcsc() { return platform::RealPcsc(); }

  bool Fail(std::string reason) {
    error_ = "PC/SC testbed: " + std::move(reason);
    return false;
  }

  template <typename Condition>
  bool Await(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + limit_;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // A daemon answers on the standard socket and vpcd listens on its standard port. Asked
  // without a PC/SC call, which would fix this process's daemon socket for good.
  static bool MachinePcscdServesVpcd() {
    if (!PrivatePcscd::Listening(kStandardVpcdPort)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", kStandardSocket);
    const bool answers =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
  }

  PrivatePcscd pcscd_;
  EmulatorProcess emulator_;
  platform::PcscContext context_ = 0;
  std::string vpcd_;
  bool machinePcscd_ = false;
  std::chrono::milliseconds limit_{10000};
  std::string error_;
};

}  // namespace testsupport
