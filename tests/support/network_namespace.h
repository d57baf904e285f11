#pragma once
// A network namespace of the test's own, for suites that listen on fixed ports (com6 always
// dials 127.0.0.1:9500): nothing outside can hold their ports or see their traffic, and two
// runs of a suite never meet. Call it first thing in main(), before any thread starts:
// unshare(CLONE_NEWNET) moves only the calling thread, and threads started before keep the
// machine's namespace. The new namespace has only its loopback interface, brought up here;
// tests still talk only to 127.0.0.0/8.
//
//   int main(int argc, char** argv) {
//     testsupport::EnterOwnNetworkNamespaceOrExit("tcp_end_to_end_tests");
//     ...
//
// Needs CAP_SYS_ADMIN (root, as CI runs), or a user namespace: `unshare -rn PROGRAM`.

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace testsupport {

// False with the reason in *error.
inline bool EnterOwnNetworkNamespace(std::string* error) {
  if (::unshare(CLONE_NEWNET) != 0) {
    *error = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    return false;
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  ifreq request{};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  if (!up) *error = std::string("bringing lo up: ") + std::strerror(errno);
  ::close(fd);
  return up;
}

// As above; a suite that cannot have its namespace says how to run it and ends with status 1
// (never skips: its tests would otherwise meet whatever else holds their ports).
inline void EnterOwnNetworkNamespaceOrExit(const char* suite) {
  std::string error;
  if (EnterOwnNetworkNamespace(&error)) return;
  std::fprintf(stderr,
               "%s: cannot make a network namespace of its own (%s).\n"
               "It listens on fixed loopback ports (127.0.0.1:9500 for com6) and runs in a "
               "namespace of its own so that no other program can take them. Run it as root "
               "(as CI does), or in a user namespace: unshare -rn %s\n",
               suite, error.c_str(), suite);
  std::exit(1);
}

}  // namespace testsupport
