/*
 * Turns readerlink's argv into an Arguments value. ParseArguments walks argv once and sorts each
 * word into an option or a plain word, using ParseNumber for numeric values. Options that fill the
 * same field (--param and --baud, --option and --parity) are only flagged while walking; the clash
 * is refused after the loop, so the order on the line does not matter. Every usage error returns
 * nothing and puts its text in `*error`. WantsJson scans for --json alone, so it can be asked even
 * when parsing fails.
 */
#include "tools/readerlink/options.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace readerlink {

std::optional<std::uint32_t> ParseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  in_addr address{};
  if (text.find('.') != std::string::npos) {
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
    return ntohl(address.s_addr);
  }
  // errno is cleared because strtoull sets it only on overflow. The checks then refuse overflow,
  // text with no digits, trailing characters, values above UINT32_MAX, and a leading '-', which
  // strtoull would accept and wrap, so "-1" would become a huge number.
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value > UINT32_MAX || text[0] == '-') {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Options may stand anywhere; "--" ends them.
std::optional<Arguments> ParseArguments(int argc, char** argv, std::string* error) {
  Arguments args;
  bool haveParam = false, haveBaud = false, haveOption = false, haveParity = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // A word is kept as a plain word after "--", when it is shorter than two characters, when it
    // does not start with '-', or when it is a single-dash word other than -h, -e and -v. So "-"
    // and "-5" become words and are never rejected as unknown options.
    if (optionsEnded || word.size() < 2 || word[0] != '-' ||
        (word[1] != '-' && word != "-h" && word != "-e" && word != "-v")) {
      args.words.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = word, value;
    bool inlineValue = false;
    // "--timeout=500" splits at the first '=' into name and value. An option that takes no value,
    // such as "--help=x", still matches by its name and ignores the inline value.
    if (const auto eq = word.find('='); eq != std::string::npos) {
      name = word.substr(0, eq);
      value = word.substr(eq + 1);
      inlineValue = true;
    }
    // Without an inline value, the option takes the next argv word and advances i, so "--timeout
    // 500" uses up two words. "--record=" gives an empty inline value, which --record then
    // refuses.
    const auto needValue = [&]() -> bool {
      if (inlineValue) return true;
      if (i + 1 >= argc) {
        *error = name + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    if (name == "-h" || name == "--help") {
      args.help = true;
    } else if (name == "--version") {
      args.version = true;
    } else if (name == "-e" || name == "--stop-on-error") {
      args.stopOnError = true;
    } else if (name == "--raw") {
      args.raw = true;
    } else if (name == "--verbose" || name == "-v") {
      args.session.verbose = true;
    } else if (name == "--no-get-response") {
      args.session.autoGetResponse = false;
    } else if (name == "--timeout") {
      if (!needValue()) return std::nullopt;
      const auto number = ParseNumber(value);
      // Dotted text is refused here because ParseNumber would read it as an address. Zero is
      // refused as well.
      if (!number || *number == 0 || value.find('.') != std::string::npos) {
        *error = "bad value for --timeout: '" + value + "' (milliseconds, above 0)";
        return std::nullopt;
      }
      args.session.timeoutMs = *number;
    } else if (name == "--trace") {
      args.session.trace = true;
    } else if (name == "--json") {
      args.session.json = true;
    } else if (name == "--record") {
      if (!needValue()) return std::nullopt;
      if (value.empty()) {
        *error = "--record needs a file name";
        return std::nullopt;
      }
      args.session.recordFile = value;
    } else if (name == "--param" || name == "--baud") {
      if (!needValue()) return std::nullopt;
      const auto number = ParseNumber(value);
      if (!number || (name == "--baud" && (value.find('.') != std::string::npos || *number == 0))) {
        *error = "bad value for " + name + ": '" + value + "'" +
                 (name == "--baud" ? " (a rate in baud, above 0)" : "");
        return std::nullopt;
      }
      (name == "--param" ? haveParam : haveBaud) = true;
      args.paramGiven = true;
      args.session.param = *number;
    } else if (name == "--option") {
      if (!needValue()) return std::nullopt;
      haveOption = true;
      // A single non-digit character is stored as its character code, so "E" gives 69. A single
      // digit such as "7" goes through ParseNumber and gives 7, and dotted text is refused.
      if (value.size() == 1 && !(value[0] >= '0' && value[0] <= '9')) {
        args.session.option = static_cast<unsigned char>(value[0]);
      } else if (const auto number = ParseNumber(value); number && value.find('.') == std::string::npos) {
        args.session.option = *number;
      } else {
        *error = "bad value for --option: '" + value + "'";
        return std::nullopt;
      }
    } else if (name == "--parity") {
      if (!needValue()) return std::nullopt;
      haveParity = true;
      // --parity writes the same option field as --option, storing the upper-case letter code
      // whichever case was typed.
      if (value == "E" || value == "e") {
        args.session.option = 'E';
      } else if (value == "O" || value == "o") {
        args.session.option = 'O';
      } else if (value == "N" || value == "n") {
        args.session.option = 'N';
      } else {
        *error = "bad value for --parity: '" + value + "' (E, O or N)";
        return std::nullopt;
      }
    } else {
      *error = "unknown option " + name;
      return std::nullopt;
    }
  }
  // These checks run after the whole line has been read, so "--baud 9600 … --param 1" is refused
  // whichever option comes first.
  if (haveParam && haveBaud) {
    *error = "--param and --baud both set DeviceOpen's param; give one";
    return std::nullopt;
  }
  if (haveOption && haveParity) {
    *error = "--option and --parity both set DeviceOpen's option; give one";
    return std::nullopt;
  }
  return args;
}

// Only the exact word "--json" counts, and the scan stops at "--" just as ParseArguments does.
bool WantsJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") return false;
    if (word == "--json") return true;
  }
  return false;
}

}  // namespace readerlink
