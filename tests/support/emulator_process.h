#pragma once
// Runs reader-emulator as a child process for an end-to-end test:
//
//   testsupport::EmulatorProcess emulator;
//   ASSERT_TRUE(emulator.Start({"--tcp", "plain", "--listen", "127.0.0.1:0"})) << emulator.Error();
//   emulator.Ready();   // "127.0.0.1:40123", or the slave path of --serial
//
// Start() waits for the ready line within a time limit and fails with a reason when the
// program cannot be started, exits early or stays silent. The destructor ends the program
// with SIGTERM (SIGKILL when it does not exit within two seconds) and reaps it; the program
// also gets SIGTERM when the test process dies. Its standard error is the test's.
//
// A test target gets the program's path by linking the CMake target
// reader_emulator_test_support, which defines READER_EMULATOR_PATH.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class EmulatorProcess {
 public:
  EmulatorProcess() = default;
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;
  ~EmulatorProcess() { Stop(); }

#ifdef READER_EMULATOR_PATH
  bool Start(const std::vector<std::string>& args,
             std::chrono::milliseconds readyLimit = std::chrono::seconds(10)) {
    return StartProgram(READER_EMULATOR_PATH, args, readyLimit);
  }

  // Starts the emulator with `args` listening on the fixed loopback port `port` (a name such
  // as com6 dials no other). Waits while another program (another run of a suite) holds the
  // port, and fails saying so when it stays taken for 30 s.
  bool StartAtFixedPort(std::vector<std::string> args, std::uint16_t port) {
    args.insert(args.end(), {"--listen", "127.0.0.1:" + std::to_string(port)});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      if (LoopbackPortFree(port)) {
        if (Start(args)) return true;
        Stop();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return Fail("127.0.0.1:" + std::to_string(port) + " stayed taken for 30 s");
  }
#endif

  // Whether 127.0.0.1:`port` can be listened on now.
  static bool LoopbackPortFree(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return free;
  }

  // Starts `program` with `args`; true once it printed its ready line.
  bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                    std::chrono::milliseconds readyLimit) {
    if (pid_ > 0) return Fail("already started");
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return Fail(std::string("pipe: ") + std::strerror(errno));
    const pid_t parent = ::getpid();
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (std::string& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) {
      ::close(out[0]);
      ::close(out[1]);
      return Fail(std::string("fork: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      ::dup2(out[1], STDOUT_FILENO);
      ::execv(program.c_str(), cargs.data());
      ::_exit(127);
    }
    ::close(out[1]);
    stdout_ = out[0];
    return ReadReadyLine(readyLimit);
  }

  // Ends the program (SIGTERM, then SIGKILL after two seconds) and returns its wait status;
  // -1 when nothing runs.
  int Stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    if (stdout_ >= 0) ::close(stdout_);
    stdout_ = -1;
    return status;
  }

  // Reads the next line the program writes to standard output (without its "\n") within
  // `limit`; false, with the reason in Error(), when none comes or the program ended.
  bool ReadLine(std::string* line, std::chrono::milliseconds limit) {
    int status = 0;
    switch (NextLine(line, limit, &status)) {
      case LineEnd::kLine: return true;
      case LineEnd::kTimeout:
        error_ = "reader-emulator: no line within " + std::to_string(limit.count()) + " ms";
        return false;
      case LineEnd::kExited:
        error_ = "reader-emulator: exited (wait status " + std::to_string(status) +
                 "); see its message above";
        return false;
    }
    return false;
  }

  const std::string& Ready() const { return ready_; }
  const std::string& Error() const { return error_; }
  pid_t Pid() const { return pid_; }

 private:
  bool Fail(std::string reason) {
    error_ = "reader-emulator: " + std::move(reason);
    Stop();
    return false;
  }

  bool ReadReadyLine(std::chrono::milliseconds limit) {
    int status = 0;
    switch (NextLine(&ready_, limit, &status)) {
      case LineEnd::kLine: return true;
      case LineEnd::kTimeout:
        return Fail("no ready line within " + std::to_string(limit.count()) + " ms");
      case LineEnd::kExited:
        return Fail("exited before it was ready (wait status " + std::to_string(status) +
                    "); see its message above");
    }
    return false;
  }

  enum class LineEnd { kLine, kTimeout, kExited };

  // Reads one line of standard output within `limit`; a program that ended is reaped and
  // its wait status given in `*status`.
  LineEnd NextLine(std::string* line, std::chrono::milliseconds limit, int* status) {
    const auto end = std::chrono::steady_clock::now() + limit;
    line->clear();
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return LineEnd::kTimeout;
      pollfd p{stdout_, POLLIN, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n <= 0) continue;
      char c = 0;
      const ssize_t got = ::read(stdout_, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::waitpid(pid_, status, 0);
        pid_ = -1;
        return LineEnd::kExited;
      }
      if (c == '\n') return LineEnd::kLine;
      *line += c;
    }
  }

  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string ready_;
  std::string error_;
};

}  // namespace testsupport
