#pragma once
// What the service tests share: the service program as a child process run as a user of its
// own, the fixture that starts it on a temporary pipe folder, and the simulated reader's
// pass-through blocks.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devicelink/device_link.h"
#include "devicelink/state.h"
#include "support/temp_folder.h"

namespace servicetest {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::uint32_t kLimitMs = 1500;

inline std::string GroupOfThisProcess() {
  const ::group* g = ::getgrgid(::getgid());
  return g != nullptr ? g->gr_name : std::to_string(::getgid());
}

// The service program as a child process.
class ServiceProcess {
 public:
  ~ServiceProcess() { Stop(); }

  // Starts the program as user and group `uid` with no supplementary groups.
  bool Start(const std::vector<std::string>& args, uid_t uid) {
    std::vector<std::string> argv{RELAY_SERVICE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::umask(umask_);
      if (!log_.empty()) {
        const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (log >= 0) ::dup2(log, 2);
      }
      if (processLimit_ != 0) {
        const rlimit processes{processLimit_, processLimit_};
        ::setrlimit(RLIMIT_NPROC, &processes);
      }
#ifndef __SANITIZE_ADDRESS__
      // An address space far below what a 4 GiB request would take: a bound that is missing
      // shows as a failed allocation instead of a machine that runs out of memory.
      const rlimit space{3ull << 30, 3ull << 30};
      ::setrlimit(RLIMIT_AS, &space);
#endif
      if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
          ::setresuid(uid, uid, uid) != 0) {
        ::_exit(126);
      }
      std::vector<char*> cargs;
      for (std::string& a : argv) cargs.push_back(a.data());
      cargs.push_back(nullptr);
      ::execv(cargs[0], cargs.data());
      ::_exit(127);
    }
    return true;
  }
  void Signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  // Stops the program (SIGSTOP) and waits until the system reports every thread stopped.
  bool Freeze() const {
    Signal(SIGSTOP);
    const auto end = Clock::now() + std::chrono::seconds(2);
    const auto stopped = [](const fs::path& stat) {
      std::ifstream in(stat);
      std::string line;
      std::getline(in, line);
      const auto close = line.rfind(')');
      return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
    };
    while (Clock::now() < end) {
      bool all = true;
      std::error_code ignored;
      for (const auto& task :
           fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ignored)) {
        all = all && stopped(task.path() / "stat");
      }
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Waits up to `limit` for the program to end by itself; its wait status, or -1.
  int WaitForExit(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    int status = 0;
    while (pid_ > 0 && Clock::now() < end) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  // SIGTERM, SIGKILL after two seconds; the wait status.
  int Stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    int status = -1;
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > end) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    return status;
  }
  bool Exited() {
    int status = 0;
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_ && (pid_ = -1, true);
  }
  pid_t Pid() const { return pid_; }
  // The most processes and threads the service's user may have (RLIMIT_NPROC), from the next
  // start on; 0 leaves the limit as it is.
  void SetProcessLimit(rlim_t limit) { processLimit_ = limit; }
  // The umask the program starts with, and a file that takes its messages instead of the
  // test's standard error.
  void SetUmask(mode_t mask) { umask_ = mask; }
  void SetLog(const std::string& path) { log_ = path; }

 private:
  pid_t pid_ = -1;
  rlim_t processLimit_ = 0;
  mode_t umask_ = 022;
  std::string log_;
};

// The service's user in these tests: a user of its own that no other process has (the
// process limit of one test counts its threads alone), never a member of a served group.
inline uid_t ServiceUid() {
  static const uid_t uid = 210000 + static_cast<uid_t>(::getpid() % 100000);
  return uid;
}

class RelayService : public ::testing::Test {
 protected:
  void SetUp() override {
    // Everybody may pass through the test's folder; what lies inside guards itself.
    ASSERT_EQ(::chmod(root_.c_str(), 0711), 0);
    folder_ = root_ + "/pipes";
    aliases_ = root_ + "/ports";
    fs::create_directories(aliases_);
    devicelink::ResetState();
    auto& settings = devicelink::GetState().pipeService.settings;
    settings.folder = folder_;
    settings.connectLimitMs = kLimitMs;
    settings.answerLimitMs = kLimitMs;
    settings.writeLimitMs = kLimitMs;
  }
  void TearDown() override {
    service_.Stop();
    devicelink::ResetState();
  }

  // Starts the service as its own user on a pipe folder of that user (written `config`
  // lines added), and waits until it holds its lock.
  void StartService(std::vector<std::string> extra = {}, std::string group = GroupOfThisProcess(),
                    const std::string& config = "") {
    if (!fs::exists(folder_)) {
      fs::create_directory(folder_);
      ASSERT_EQ(::chown(folder_.c_str(), ServiceUid(), ServiceUid()), 0);
    }
    const std::string file = temp_.Write("ZuzIruvudAra.conf",
                                         "handshake-limit-ms = " + std::to_string(kLimitMs) +
                                             "\nport-alias-folder = " + aliases_ + "\n" + config);
    std::vector<std::string> args = {"--config", file, "--pipe-folder", folder_, "--group", group};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(service_.Start(args, ServiceUid()));
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!devicelink::DeviceServiceRunning()) {
      ASSERT_FALSE(service_.Exited()) << "the service ended at start; see its message above";
      ASSERT_LT(Clock::now(), end) << "the service did not start within 10 s";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  testsupport::TempFolder temp_{"relay-test"};
  std::string root_ = temp_.path();
  std::string folder_, aliases_;
  ServiceProcess service_;
};

// A 65616-byte pass-through block for the simulated reader: send stage with a host frame, or
// receive stage.
inline Bytes PassThroughBlock(bool send, const Bytes& command) {
  Bytes block(65616, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) block[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  block[0] = 44;
  block[4] = 1;   // TargetId
  block[6] = 12;  // CdbLength
  block[7] = 24;  // SenseInfoLength
  block[8] = send ? 0 : 1;
  put32(16, 10);
  put32(20, 80);
  put32(24, 48);
  block[28] = 0xFE;
  block[29] = send ? 0xF0 : 0xF1;
  if (send) {
    const Bytes frame = [&] {
      Bytes f = {0x13, 0x00, static_cast<std::uint8_t>(command.size())};
      f.insert(f.end(), command.begin(), command.end());
      return f;
    }();
    block[30] = static_cast<std::uint8_t>(frame.size());
    put32(12, static_cast<std::uint32_t>(frame.size()));
    std::copy(frame.begin(), frame.end(), block.begin() + 80);
  } else {
    put32(12, 65536);
  }
  return block;
}

// Reads exactly `count` bytes from `fd` within `limitMs`.
inline Bytes ReadSome(int fd, std::size_t count, int limitMs) {
  Bytes out;
  const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
  while (out.size() < count && Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    std::uint8_t buffer[512];
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - out.size()));
    if (n <= 0) {
      ADD_FAILURE() << "read: " << n << " " << std::strerror(errno);
      break;
    }
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

// The users whose primary group is nogroup (65534) in the user database: members of a group
// that is not this process's, for the tests that play one member against another.
inline std::vector<uid_t> NogroupMembers() {
  std::vector<uid_t> members;
  ::setpwent();
  while (const passwd* entry = ::getpwent()) {
    if (entry->pw_gid == 65534) members.push_back(entry->pw_uid);
  }
  ::endpwent();
  return members;
}

// Runs `body` in a forked child as member `uid` of nogroup; the child's pid. The child exits
// with what `body` returns (125 when it could not become that user).
template <typename Body>
pid_t AsMember(uid_t uid, Body body) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const gid_t groups[1] = {65534};
  if (::setgroups(1, groups) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
      ::setresuid(uid, uid, uid) != 0) {
    ::_exit(125);
  }
  ::_exit(body());
}

// The exit status of child `pid` (-1 when it did not exit normally).
inline int ExitOf(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace servicetest
