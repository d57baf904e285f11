#pragma once
// A pcscd of the test's own whose only reader driver is vpcd (the virtual reader driver of
// the vsmartcard-vpcd package), so a test can put an emulated card into a reader and reach
// it through the real PC/SC service:
//
//   testsupport::PrivatePcscd pcscd;
//   ASSERT_TRUE(pcscd.Start()) << pcscd.Error();        // before the process's first PC/SC call
//   emulator.Start({"--vpcd", pcscd.VpcdAddress()});    // the card goes into "Virtual PCD 00 00"
//   ASSERT_TRUE(pcscd.WaitForCard()) << pcscd.Error();
//
// The daemon runs in a mount namespace of its own with a folder of the test bound over
// /run/pcscd, so it neither meets nor disturbs a pcscd the machine already runs; vpcd
// listens on a free port pair. That needs root (as CI has). This process's PC/SC calls are
// pointed at the private daemon through PCSCLITE_CSOCK_NAME, which the PC/SC library reads
// once per process; every PrivatePcscd of one process therefore uses the same folder,
// /tmp/readerdemo-pcscd-<pid>. Start() fails with a reason, never silently.
//
// Link the PC/SC library, e.g. pkg_check_modules(X REQUIRED IMPORTED_TARGET libpcsclite) and
// PkgConfig::X.

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace testsupport {

class PrivatePcscd {
 public:
  static constexpr const char* kDaemon = "/usr/sbin/pcscd";
  static constexpr const char* kVpcdDriver = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
  static constexpr const char* kFirstReader = "Virtual PCD 00 00";

  PrivatePcscd() = default;
  PrivatePcscd(const PrivatePcscd&) = delete;
  PrivatePcscd& operator=(const PrivatePcscd&) = delete;
  ~PrivatePcscd() { Stop(); }

  bool Start(std::chrono::milliseconds readyLimit = std::chrono::seconds(10)) {
    namespace fs = std::filesystem;
    for (const char* needed : {kDaemon, kVpcdDriver}) {
      if (!fs::exists(needed)) {
        return Fail(std::string(needed) +
                    " is missing: install pcscd and vsmartcard-vpcd (scripts/setup)");
      }
    }
    folder_ = "/tmp/readerdemo-pcscd-" + std::to_string(::getpid());
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    fs::create_directories(folder_ + "/conf");
    fs::create_directories(folder_ + "/run");
    fs::create_directories("/run/pcscd", ignored);
    if (!FreePortPair(&port_)) return Fail("no free pair of loopback ports for vpcd");
    std::ofstream conf(folder_ + "/conf/vpcd");
    conf << "FRIENDLYNAME \"Virtual PCD\"\n"
         << "DEVICENAME /dev/null:" << port_ << "\n"
         << "LIBPATH " << kVpcdDriver << "\n"
         << "CHANNELID " << port_ << "\n";
    conf.close();
    ::setenv("PCSCLITE_CSOCK_NAME", (folder_ + "/run/pcscd.comm").c_str(), 1);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return Fail(std::string("pipe: ") + std::strerror(errno));
    const std::string runFolder = folder_ + "/run";
    const std::string confFolder = folder_ + "/conf";
    const std::string log = folder_ + "/pcscd.log";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(report[0]);
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      const char* step = "unshare(CLONE_NEWNS)";
      if (::unshare(CLONE_NEWNS) == 0) {
        step = "making mounts private";
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
          step = "binding the run folder over /run/pcscd";
          if (::mount(runFolder.c_str(), "/run/pcscd", nullptr, MS_BIND, nullptr) == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            step = "exec pcscd";
            ::execl(kDaemon, kDaemon, "--foreground", "--config", confFolder.c_str(), nullptr);
          }
        }
      }
      char message[200];
      const int length =
          std::snprintf(message, sizeof message, "%s: %s", step, std::strerror(errno));
      [[maybe_unused]] const ssize_t n =
          ::write(report[1], message, static_cast<std::size_t>(std::max(length, 0)));
      ::_exit(127);
    }
    ::close(report[1]);
    if (pid_ < 0) {
      ::close(report[0]);
      return Fail(std::string("fork: ") + std::strerror(errno));
    }
    char message[256] = {};
    const ssize_t got = ::read(report[0], message, sizeof message - 1);
    ::close(report[0]);
    if (got > 0) {
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return Fail(std::string("cannot start a private pcscd (it needs root): ") + message);
    }
    const auto end = std::chrono::steady_clock::now() + readyLimit;
    while (!Listening(port_) || !fs::exists(folder_ + "/run/pcscd.comm")) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return Fail("pcscd exited: " + Log());
      }
      if (std::chrono::steady_clock::now() > end) return Fail("pcscd not ready in time: " + Log());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Waits until the first virtual reader holds a card (pcscd looks every few hundred ms).
  bool WaitForCard(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    SCARDCONTEXT context = 0;
    LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
    if (rv != SCARD_S_SUCCESS) return Fail("SCardEstablishContext: " + Code(rv));
    SCARD_READERSTATE state{};
    state.szReader = kFirstReader;
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const auto end = std::chrono::steady_clock::now() + limit;
    bool present = false;
    while (!present && std::chrono::steady_clock::now() < end) {
      rv = SCardGetStatusChange(context, 200, &state, 1);
      present = rv == SCARD_S_SUCCESS && (state.dwEventState & SCARD_STATE_PRESENT);
      state.dwCurrentState = state.dwEventState;
      if (rv != SCARD_S_SUCCESS && rv != static_cast<LONG>(SCARD_E_TIMEOUT)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    SCardReleaseContext(context);
    return present || Fail(std::string("no card in ") + kFirstReader + " in time (last " +
                           Code(rv) + "): " + Log());
  }

  // Stops the daemon and starts a new one, as when pcscd is restarted: the same socket, a new
  // pair of vpcd ports.
  bool Restart(std::chrono::milliseconds readyLimit = std::chrono::seconds(10)) {
    Stop();
    return Start(readyLimit);
  }

  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      pid_ = -1;
    }
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }

  pid_t Pid() const { return pid_; }
  std::uint16_t VpcdPort() const { return port_; }
  std::string VpcdAddress() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& Error() const { return error_; }

  // Whether something listens on the TCP port (read from /proc, without connecting: a
  // connection to vpcd would put a card into its reader).
  static bool Listening(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == wanted) {
        return true;
      }
    }
    return false;
  }

 private:
  bool Fail(std::string reason) {
    error_ = "private pcscd: " + std::move(reason);
    return false;
  }

  static std::string Code(LONG rv) {
    char text[16];  // the service's codes are 32-bit: "0x8010002E"
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(rv));
    return text;
  }

  std::string Log() const {
    std::ifstream in(folder_ + "/pcscd.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // A port p with p and p + 1 free (vpcd serves its two readers there).
  static bool FreePortPair(std::uint16_t* port) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const int a = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      socklen_t length = sizeof address;
      ::bind(a, reinterpret_cast<sockaddr*>(&address), sizeof address);
      ::getsockname(a, reinterpret_cast<sockaddr*>(&address), &length);
      const std::uint16_t first = ntohs(address.sin_port);
      const int b = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      address.sin_port = htons(static_cast<std::uint16_t>(first + 1));
      const bool free = first < 65535 &&
                        ::bind(b, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(a);
      ::close(b);
      if (free) {
        *port = first;
        return true;
      }
    }
    return false;
  }

  pid_t pid_ = -1;
  std::string folder_;
  std::uint16_t port_ = 0;
  std::string error_;
};

}  // namespace testsupport
