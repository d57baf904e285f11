#pragma once
// readerlink's command line: the options (anywhere among the words; "--" ends them) and the
// words they leave, the command and its arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/readerlink/session.h"

namespace readerlink {

struct Arguments {
  SessionOptions session;
  std::vector<std::string> words;  // the command and its arguments
  bool help = false;
  bool version = false;
  bool raw = false;          // APDUs without readerlink's own length and Lc checks
  bool stopOnError = false;  // run: stop at the first answer that is not a success
  bool paramGiven = false;   // --param or --baud
};

// A number as --param takes it: decimal, 0x hex, or a dotted IPv4 address (most significant
// byte first).
std::optional<std::uint32_t> ParseNumber(const std::string& text);

// The options and words of argv; nothing and the reason in `*error` for a usage error.
std::optional<Arguments> ParseArguments(int argc, char** argv, std::string* error);

// Whether --json is among the options, so that a usage error found while parsing them is
// reported as JSON too.
bool WantsJson(int argc, char** argv);

}  // namespace readerlink
