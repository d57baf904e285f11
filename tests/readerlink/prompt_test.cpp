// The interactive prompt of `readerlink run NAME`, driven through a pseudo-terminal as a user
// types: APDUs answered at once, a malformed line refused without ending the prompt, the
// history kept in the state folder and recalled in the next session, Ctrl-D and exit.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/emulator_process.h"
#include "support/pseudo_terminal.h"
#include "support/temp_folder.h"

namespace {

// readerlink on a terminal of the test's own; the test types and reads what it shows. The
// limits only bound a failing test: a sanitizer build on a busy machine is slow to start and
// to end.
constexpr auto kLimit = std::chrono::seconds(30);

class TerminalSession {
 public:
  TerminalSession(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int fd = ::open(pty_.slave().c_str(), O_RDWR);  // the controlling terminal
      if (fd < 0) ::_exit(126);
      for (int target = 0; target < 3; ++target) ::dup2(fd, target);
      ::clearenv();
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv{const_cast<char*>(READERLINK_PATH)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(READERLINK_PATH, argv.data());
      ::_exit(127);
    }
  }
  ~TerminalSession() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Waits until the line editor has the terminal (canonical mode off). The prompt shows a
  // moment before that: a control key typed in between would reach the terminal's own line
  // discipline instead (as when a user types ahead).
  bool Editing() {
    const auto end = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < end) {
      const int fd = ::open(pty_.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      termios mode{};
      const bool raw = fd >= 0 && ::tcgetattr(fd, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
      if (fd >= 0) ::close(fd);
      if (raw) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(::write(pty_.master(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads what the terminal shows until `text` appears (true) or kLimit passes.
  bool Shows(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + kLimit;
    while (screen_.find(text, seen_) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{pty_.master(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::read(pty_.master(), buffer, sizeof buffer);
      if (n <= 0) return false;  // the program ended and closed the terminal
      screen_.append(buffer, static_cast<std::size_t>(n));
    }
    seen_ = screen_.find(text, seen_) + text.size();
    return true;
  }

  // Waits for the program to end; its exit code, or -1.
  int ExitCode() {
    const auto end = std::chrono::steady_clock::now() + kLimit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) return -1;
      char buffer[512];
      pollfd p{pty_.master(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(pty_.master(), buffer, sizeof buffer);
      if (n > 0) screen_.append(buffer, static_cast<std::size_t>(n));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& Screen() const { return screen_; }

 private:
  testsupport::PseudoTerminal pty_;
  pid_t pid_ = -1;
  std::string screen_;
  std::size_t seen_ = 0;
};

TEST(ReaderlinkPrompt, AnswersEachLineKeepsTheHistoryAndEndsOnCtrlD) {
  testsupport::TempFolder tmp;
  const std::string rules = tmp.path() + "/card.rules";
  std::ofstream(rules) << "80 CA -> 01 02 90 00\n";
  testsupport::EmulatorProcess emulator;
  ASSERT_TRUE(emulator.Start({"--tcp", "envelope", "--listen", "127.0.0.1:0", "--rules", rules}))
      << emulator.Error();
  const std::string port = emulator.Ready().substr(emulator.Ready().rfind(':') + 1);
  std::ofstream(tmp.path() + "/.editrc") << "bind -e\n";  // libedit's own settings: emacs keys
  const std::vector<std::string> env = {"TERM=vt100", "HOME=" + tmp.path(),
                                        "XDG_STATE_HOME=" + tmp.path() + "/state"};
  const std::vector<std::string> args = {"run", "ip127.0.0.1", "--param", port};
  {
    TerminalSession terminal(args, env);
    ASSERT_TRUE(terminal.Shows("ip127.0.0.1> ")) << terminal.Screen();
    terminal.Type("80 CA 00 00 02\r");
    ASSERT_TRUE(terminal.Shows("< 01 02")) << terminal.Screen();
    ASSERT_TRUE(terminal.Shows("90 00: normal processing")) << terminal.Screen();
    ASSERT_TRUE(terminal.Shows("ip127.0.0.1> ")) << terminal.Screen();
    terminal.Type("80 CA 0\r");
    ASSERT_TRUE(terminal.Shows("readerlink: odd number of hex digits (5)")) << terminal.Screen();
    terminal.Type("reset  # again\r");
    ASSERT_TRUE(terminal.Shows("reset (closed and reopened")) << terminal.Screen();
    ASSERT_TRUE(terminal.Shows("ip127.0.0.1> ")) << terminal.Screen();
    ASSERT_TRUE(terminal.Editing());
    terminal.Type("\x04");  // Ctrl-D
    EXPECT_EQ(terminal.ExitCode(), 0) << terminal.Screen();
  }
  std::ifstream history(tmp.path() + "/state/readerlink/history");
  std::stringstream file;
  file << history.rdbuf();
  // libedit's history file writes a space as \040.
  std::string kept = file.str();
  for (std::size_t at; (at = kept.find("\\040")) != std::string::npos;) kept.replace(at, 4, " ");
  EXPECT_EQ(kept.substr(kept.find('\n') + 1), "80 CA 00 00 02\n80 CA 0\nreset  # again\n") << file.str();

  // The next session recalls the history: three lines up is the first command.
  TerminalSession again(args, env);
  ASSERT_TRUE(again.Shows("ip127.0.0.1> ")) << again.Screen();
  ASSERT_TRUE(again.Editing());
  again.Type("\x10\x10\x10\r");  // Ctrl-P three times: the previous lines
  ASSERT_TRUE(again.Shows("> 80 CA 00 00 02")) << again.Screen();
  ASSERT_TRUE(again.Shows("90 00: normal processing")) << again.Screen();
  again.Type("exit\r");
  EXPECT_EQ(again.ExitCode(), 0) << again.Screen();
}

}  // namespace
