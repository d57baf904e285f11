// Why an open failed, as readerlink prints it, against real counterparts: a pseudo-terminal
// another process holds, one the user may not open (run as an ordinary user: root passes
// every permission check), one nobody answers on, a TCP port nobody listens on, no pcscd at
// all, and a pcscd whose reader holds no card.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run_readerlink.h"
#include "support/private_pcscd.h"
#include "support/pseudo_terminal.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using readerlinktest::Outcome;
using readerlinktest::RunAs;
using readerlinktest::RunReaderlink;

// A loopback port that was free a moment ago and has nobody listening on it now.
std::uint16_t ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("no loopback port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// Holds a port the way another program does: its own descriptor, locked and exclusive,
// in a process of its own until the holder goes.
class PortHolder {
 public:
  explicit PortHolder(const std::string& node) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY);
      const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::ioctl(fd, TIOCEXCL) == 0;
      const char answer = held ? '1' : '0';
      [[maybe_unused]] const ssize_t n = ::write(ready[1], &answer, 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char answer = '0';
    held_ = ::read(ready[0], &answer, 1) == 1 && answer == '1';
    ::close(ready[0]);
  }
  ~PortHolder() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

TEST(ReaderlinkFailureReasons, EachFailedOpenSaysWhy) {
  testsupport::TempFolder tmp;
  // An ordinary user must reach the alias folder.
  ::chmod(tmp.path().c_str(), 0755);
  const std::string ports = tmp.path() + "/readerdemo/ports";
  fs::create_directories(ports);
  fs::permissions(tmp.path() + "/readerdemo", fs::perms(0755));
  fs::permissions(ports, fs::perms(0755));
  const std::pair<std::string, std::string> config{"XDG_CONFIG_HOME", tmp.path()};

  testsupport::PseudoTerminal held, forbidden, silent;
  fs::create_symlink(held.slave(), ports + "/com3");
  fs::create_symlink(forbidden.slave(), ports + "/com4");
  fs::create_symlink(silent.slave(), ports + "/com5");
  // A port of the group tty, which the ordinary user is not in.
  const group* tty = ::getgrnam("tty");
  ASSERT_NE(tty, nullptr) << "no group tty";
  ASSERT_EQ(::chown(forbidden.slave().c_str(), 0, tty->gr_gid), 0);
  ASSERT_EQ(::chmod(forbidden.slave().c_str(), 0660), 0);
  PortHolder holder(held.slave());
  ASSERT_TRUE(holder.held()) << "the holder could not take " << held.slave();

  testsupport::PrivatePcscd pcscd;
  ASSERT_TRUE(pcscd.Start()) << pcscd.Error();  // its virtual readers stay empty
  const std::string refused = std::to_string(ClosedPort());

  struct Case {
    const char* what;
    std::vector<std::string> args;
    RunAs as;
    std::string reason;
    std::string hint;  // "" for none
  };
  const Case cases[] = {
      {"pty locked by another process", {"send", "com3", "00B0000001"}, {false, {config}},
       ports + "/com3 -> " + held.slave() +
           " is in use by another process (flock: Resource temporarily unavailable)",
       "close the program that holds it"},
      {"pty the user may not open", {"send", "com4", "00B0000001"}, {true, {config}},
       "open " + ports + "/com4 -> " + forbidden.slave() + ": Permission denied",
       "add yourself to the group tty (then log in again)"},
      // Six byte time-outs of 50 ms and the pause of 500 ms before the repeat request.
      {"silent pty", {"--timeout", "50", "send", "com5", "00B0000001"}, {false, {config}},
       "no answer to the identification request within 800 ms",
       "is the reader on this port and powered, and is --baud its rate?"},
      {"refused TCP port", {"send", "ip127.0.0.1:" + refused, "00B0000001"}, {},
       "connection refused: 127.0.0.1:" + refused, "is the reader or reader-emulator listening there?"},
      {"pcscd absent", {"send", "ccid1", "00B0000001"},
       {false, {{"PCSCLITE_CSOCK_NAME", tmp.path() + "/no-pcscd/pcscd.comm"}}},
       "pcscd is not running (SCardEstablishContext: SCARD_E_NO_SERVICE)", "is pcscd running?"},
      {"empty PC/SC reader", {"send", "ccid1", "00B0000001"}, {},
       std::string("SCardConnect \"") + testsupport::PrivatePcscd::kFirstReader +
           "\": SCARD_E_NO_SMARTCARD",
       "insert a card"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = RunReaderlink(c.args, "", c.as);
    EXPECT_EQ(o.exitCode, 2) << o.err;
    EXPECT_NE(o.err.find("\nreaderlink: reason: " + c.reason + "\n"), std::string::npos) << o.err;
    if (!c.hint.empty()) {
      EXPECT_NE(o.err.find("\nreaderlink: hint: " + c.hint + "\n"), std::string::npos) << o.err;
    }
    // The same reason in the JSON object of the open.
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--json");
    const Outcome json = RunReaderlink(args, "", c.as);
    std::string quoted;
    for (const char ch : c.reason) quoted += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    EXPECT_NE(json.out.find("\"reason\":\"" + quoted + "\""), std::string::npos) << json.out;
  }
}

}  // namespace
