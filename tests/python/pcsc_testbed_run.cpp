// Runs a command with the emulator's card in pcscd's virtual reader: starts the PC/SC test
// bed (the machine's pcscd with vpcd, or a private one), puts the card in with the given
// rules, names the card's reader in DEVICELINK_TEST_CCID ("ccid1", …) and runs the command
// with it, the private daemon's socket reaching the command through PCSCLITE_CSOCK_NAME.
//
//   pcsc_testbed_run RULES_FILE -- python3 -m unittest test_devicelink.PcscReader
//
// The exit status is the command's; 2 when the bed cannot be set up (with the reason).

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/pcsc_testbed.h"

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(stderr, "usage: %s RULES_FILE -- COMMAND [ARG...]\n", argv[0]);
    return 2;
  }
  testsupport::PcscTestbed bed;
  if (!bed.Start({"--rules", argv[1]})) {
    std::fprintf(stderr, "pcsc_testbed_run: %s\n", bed.Error().c_str());
    return 2;
  }
  ::setenv("DEVICELINK_TEST_CCID", bed.CcidName().c_str(), 1);
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("pcsc_testbed_run: fork");
    return 2;
  }
  if (child == 0) {
    ::execvp(argv[3], argv + 3);
    std::perror("pcsc_testbed_run: exec");
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
