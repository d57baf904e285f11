#pragma once
// readerlink run as a child process: its exit code and what it wrote to standard output and
// standard error, with a text on its standard input.

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "support/pseudo_terminal.h"

namespace readerlinktest {

struct Outcome {
  int exitCode = -1;  // -1 when a signal ended it
  int signal = 0;     // the signal that ended it
  std::string out;
  std::string err;
};

// How the child runs: as this process's user, or as an ordinary one (root passes every
// permission check), and with environment variables set or removed ("" value: removed).
struct RunAs {
  bool ordinaryUser = false;
  std::vector<std::pair<std::string, std::string>> environment;
  // Standard output a pipe whose reader has gone (`readerlink … | head -1` once head has
  // ended), with SIGPIPE at its default as a shell starts a program.
  bool outputClosed = false;
};

inline Outcome RunReaderlink(const std::vector<std::string>& args, const std::string& input = "",
                             const RunAs& as = {}) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  if (as.outputClosed) {
    close(out[0]);  // before the child starts: its very first write finds no reader
    out[0] = -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (as.outputClosed) signal(SIGPIPE, SIG_DFL);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) close(fd);
    }
    for (const auto& [name, value] : as.environment) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    if (as.ordinaryUser && !testsupport::BecomeNobody()) _exit(126);
    std::vector<char*> argv{const_cast<char*>(READERLINK_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(READERLINK_PATH, argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
  }
  close(in[1]);
  Outcome outcome;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = as.outputClosed ? 1 : 2;
  while (open > 0 && poll(fds, 2, 20000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return outcome;
}

}  // namespace readerlinktest
