// The service's configuration file.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "service/relay_service.h"

namespace relay {
namespace {

// Strips spaces, tabs and carriage returns at both ends, so files with CRLF line endings read the
// same; an all-blank text gives "".
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool ParseNumber(const std::string& text, std::uint32_t low, std::uint32_t high,
                 std::uint32_t& out) {
  // At most nine digits and nothing else, so stoul never sees a sign or a space and cannot exceed
  // 999999999, which fits 32 bits; leading zeros pass ("007" is 7). `out` is written only on
  // success.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const unsigned long value = std::stoul(text);
  if (value < low || value > high) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

// "com3 com4" or "com3, com4": the port numbers 1 … 255; empty lists nothing.
bool ParsePorts(const std::string& text, std::vector<std::uint8_t>& out) {
  std::vector<std::uint8_t> ports;
  std::string spaced = text;
  for (char& c : spaced) {
    if (c == ',') c = ' ';
  }
  std::istringstream words(spaced);
  std::string word;
  while (words >> word) {
    std::uint32_t number = 0;
    // Each word is com or COM (not mixed case) and then a number without a leading zero:
    // "com3,COM12" gives {3, 12}, while "com0", "com03" and "Com3" fail.
    if (word.size() < 4 || (word.compare(0, 3, "com") != 0 && word.compare(0, 3, "COM") != 0) ||
        word[3] == '0' || !ParseNumber(word.substr(3), 1, 255, number)) {
      return false;
    }
    ports.push_back(static_cast<std::uint8_t>(number));
  }
  // The list replaces the earlier one only when every word is good; an empty value clears it.
  out = std::move(ports);
  return true;
}

}  // namespace

bool LoadConfig(const std::string& path, Config& config, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // A '#' starts a comment anywhere on the line, even inside a value.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    line = Trim(line);
    if (line.empty()) continue;
    const auto equals = line.find('=');
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (equals == std::string::npos) {
      error = where + "expected key = value";
      return false;
    }
    const std::string key = Trim(line.substr(0, equals));
    // Only the first '=' splits the line, so the value may contain more of them.
    const std::string value = Trim(line.substr(equals + 1));
    bool ok = true;
    if (key == "pipe-folder") {
      ok = !value.empty() && value[0] == '/';
      if (ok) config.pipeFolder = value;
    } else if (key == "group") {
      ok = !value.empty();
      if (ok) config.group = value;
    } else if (key == "handshake-limit-ms") {
      ok = ParseNumber(value, 1, 600000, config.handshakeLimitMs);
    } else if (key == "request-limit-ms") {
      ok = ParseNumber(value, 1, 600000, config.requestLimitMs);
    } else if (key == "member-rescan-ms") {
      ok = ParseNumber(value, 1000, 86400000, config.memberRescanMs);
    } else if (key == "max-sessions-per-user") {
      ok = ParseNumber(value, 1, 1024, config.maxSessionsPerUser);
    } else if (key == "max-sessions") {
      ok = ParseNumber(value, 1, 1024, config.maxSessions);
    } else if (key == "serial-ports") {
      ok = ParsePorts(value, config.serialPorts);
    } else if (key == "port-alias-folder") {
      ok = !value.empty() && value[0] == '/';
      if (ok) config.portAliasFolder = value;
    } else {
      error = where + "unknown key \"" + key + "\"";
      return false;
    }
    // The first bad line stops loading; settings from earlier lines are already in `config`, and a
    // repeated key keeps its last value.
    if (!ok) {
      error = where + "bad value for " + key;
      return false;
    }
  }
  return true;
}

}  // namespace relay
