// The service's configuration file.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "service/relay_service.h"

namespace {

// Writes `text` to a fresh temporary file, hands its path to relay::LoadConfig and removes the
// file whatever the outcome; returns false without touching `config` or `error` when no temporary
// file can be made.
bool Load(const std::string& text, relay::Config& config, std::string& error) {
  char path[] = "/tmp/relay-config-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return false;
  ::close(fd);
  // The temporary stream flushes and closes at the end of this statement, so the text is on disk
  // before LoadConfig reads it.
  std::ofstream(path) << text;
  const bool ok = relay::LoadConfig(path, config, error);
  std::remove(path);
  return ok;
}

TEST(RelayConfig, KeysValuesAndComments) {
  relay::Config config;
  std::string error;
  // Covers a comment line, a blank line, leading spaces, a trailing # comment, no spaces around
  // "=", and serial ports in either case split by commas or spaces: com3, COM12 and com255 become
  // 3, 12 and 255.
  ASSERT_TRUE(Load("# comment\n\n group = readers  # served\npipe-folder=/run/x\n"
                   "handshake-limit-ms = 250\nrequest-limit-ms = 9000\nmax-sessions = 4\n"
                   "max-sessions-per-user = 2\nmember-rescan-ms = 5000\n"
                   "serial-ports = com3, COM12 com255\nport-alias-folder = /etc/ports\n",
                   config, error))
      << error;
  EXPECT_EQ(config.group, "readers");
  EXPECT_EQ(config.pipeFolder, "/run/x");
  EXPECT_EQ(config.handshakeLimitMs, 250u);
  EXPECT_EQ(config.requestLimitMs, 9000u);
  EXPECT_EQ(config.maxSessions, 4u);
  EXPECT_EQ(config.maxSessionsPerUser, 2u);
  EXPECT_EQ(config.memberRescanMs, 5000u);
  EXPECT_EQ(config.serialPorts, (std::vector<std::uint8_t>{3, 12, 255}));
  EXPECT_EQ(config.portAliasFolder, "/etc/ports");

  // The defaults: 8 relays per member, 64 in all, no serial port.
  const relay::Config defaults;
  EXPECT_EQ(defaults.maxSessionsPerUser, 8u);
  EXPECT_EQ(defaults.maxSessions, 64u);
  EXPECT_TRUE(defaults.serialPorts.empty());
}

TEST(RelayConfig, MistakesAreReportedWithTheLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"group readers\n", ":1: expected key = value"},
      {"\nport = 3\n", ":2: unknown key \"port\""},
      {"pipe-folder = relative/path\n", ":1: bad value for pipe-folder"},
      {"handshake-limit-ms = 0\n", ":1: bad value for handshake-limit-ms"},
      {"request-limit-ms = 12x\n", ":1: bad value for request-limit-ms"},
      {"max-sessions = 99999999999\n", ":1: bad value for max-sessions"},
      {"group =\n", ":1: bad value for group"},
      {"serial-ports = com0\n", ":1: bad value for serial-ports"},
      {"serial-ports = com256\n", ":1: bad value for serial-ports"},
      {"serial-ports = /dev/ttyS0\n", ":1: bad value for serial-ports"},
      {"max-sessions-per-user = 0\n", ":1: bad value for max-sessions-per-user"},
  };
  for (const auto& c : cases) {
    relay::Config config;
    std::string error;
    EXPECT_FALSE(Load(c.text, config, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  relay::Config config;
  std::string error;
  // A file that cannot be opened fails as well, with a "cannot be read" error.
  EXPECT_FALSE(relay::LoadConfig("/nonexistent/ZuzIruvudAra.conf", config, error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

}  // namespace
