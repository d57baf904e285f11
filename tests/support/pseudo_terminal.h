#pragma once
// A pseudo-terminal of the test's own: the master end stays with the test (nobody answers on
// it unless the test does), the slave end is the "serial port" under test. And the step a
// forked child takes to act as an ordinary user, since root is exempt from exclusive opens.

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace testsupport {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      const std::string why = std::strerror(errno);
      if (master_ >= 0) ::close(master_);
      throw std::runtime_error("no pseudo-terminal: " + why);
    }
    slave_ = ::ptsname(master_);
  }
  ~PseudoTerminal() { CloseMaster(); }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int master() const { return master_; }
  // Ends the master side now: the slave's other side is gone, as when a cable is pulled.
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  const std::string& slave() const { return slave_; }

 private:
  int master_ = -1;
  std::string slave_;
};

// In a forked child run as root: become user and group 65534 with no supplementary groups.
// False when that fails; true at once for a child that is not root.
inline bool BecomeNobody() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
         ::setresuid(65534, 65534, 65534) == 0;
}

}  // namespace testsupport
