#pragma once
// The host's end of a front's channel in tests: connect, write, read with a time limit.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "tools/reader_emulator/bytes.h"
#include "tools/reader_emulator/faults.h"

namespace emutest {

using emu::Bytes;

// A connected socket to 127.0.0.1:port, or -1.
inline int ConnectLoopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

inline bool WriteBytes(int fd, const Bytes& bytes) {
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Reads until `count` bytes arrived, the peer closed, or `millis` passed; returns what came.
inline Bytes ReadUpTo(int fd, std::size_t count, int millis) {
  Bytes got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  while (got.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    std::uint8_t buffer[1024];
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

// Whether the peer closed the connection within `millis`.
inline bool PeerClosed(int fd, int millis) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, millis) <= 0) return false;
  std::uint8_t byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

inline Bytes Hex(const std::string& text) {
  Bytes bytes;
  std::string error;
  if (!emu::ParseHex(text, &bytes, &error)) throw std::invalid_argument(text + ": " + error);
  return bytes;
}

// Faults in their command-line spelling; a spelling that does not parse fails the test.
inline std::vector<emu::Fault> Faults(std::initializer_list<const char*> texts) {
  std::vector<emu::Fault> faults;
  for (const char* text : texts) {
    emu::Fault f;
    std::string error;
    EXPECT_TRUE(emu::ParseFault(text, &f, &error)) << error;
    faults.push_back(f);
  }
  return faults;
}

}  // namespace emutest
