// readerlink: one command line for every reader DeviceLink reaches.

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tools/readerlink/apdu.h"
#include "tools/readerlink/atr.h"
#include "tools/readerlink/json.h"
#include "tools/readerlink/listing.h"
#include "tools/readerlink/session.h"

namespace {

using namespace readerlink;

constexpr char kUsage[] =
    "Usage: readerlink [OPTIONS] list\n"
    "       readerlink [OPTIONS] send NAME APDU...\n"
    "       readerlink [OPTIONS] run NAME [SCRIPT]\n"
    "       readerlink [OPTIONS] atr HEX...\n"
    "\n"
    "Reaches a card reader by its DeviceLink name (com3, hid1, ccid1, ip127.0.0.1, usb1,\n"
    "flashdisk1, cdrom1, …) over serial, HID, PC/SC, TCP, mass storage or a vendor driver.\n"
    "\n"
    "Commands:\n"
    "  list                 every reader found, one a line, with the name to open it by\n"
    "  send NAME APDU...    opens NAME and sends each APDU (hex, spaces optional: one\n"
    "                       argument per APDU)\n"
    "  run NAME [SCRIPT]    runs a script (standard input without SCRIPT): one hex APDU a\n"
    "                       line, '#' comments, 'reset' (close and reopen), 'exit'\n"
    "  atr HEX...           decodes an answer to reset (ISO/IEC 7816-3) and names the card\n"
    "                       from the system's list of known ATRs, when one is installed\n"
    "\n"
    "Options:\n"
    "  --param N            DeviceOpen's param: baud rate, TCP port, packed IPv4 address\n"
    "                       (decimal, 0x hex, or a dotted address such as 127.0.0.1)\n"
    "  --option N           DeviceOpen's option (a number, or one character)\n"
    "  --baud N             the baud rate of a serial reader (sets param)\n"
    "  --parity E|O|N       the parity of a serial reader (sets option)\n"
    "  --trace              every frame on the wire, both ways, with the time, on stderr\n"
    "  --json               one JSON object a line for each open, exchange and reset\n"
    "  --record FILE        write the card's answers as reader-emulator rules to FILE\n"
    "  -h, --help           this text\n"
    "\n"
    "Exit status: 0 every answer 90 00 or 61 xx; 1 a card answered another status;\n"
    "2 the open failed; 3 usage error; 4 DeviceLink answered one of its own failure values.\n";

int Usage(const std::string& message) {
  std::fprintf(stderr, "readerlink: %s\nTry 'readerlink --help'.\n", message.c_str());
  return kExitUsage;
}

std::optional<std::uint32_t> ParseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  in_addr address{};
  if (text.find('.') != std::string::npos) {
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
    return ntohl(address.s_addr);
  }
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value > UINT32_MAX || text[0] == '-') {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

struct Arguments {
  SessionOptions session;
  std::vector<std::string> words;  // the command and its arguments
  bool help = false;
};

// Options may stand anywhere; "--" ends them.
std::optional<Arguments> Parse(int argc, char** argv, std::string* error) {
  Arguments args;
  bool haveParam = false, haveBaud = false, haveOption = false, haveParity = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (optionsEnded || word.size() < 2 || word[0] != '-' || (word[1] != '-' && word != "-h")) {
      args.words.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = word, value;
    bool inlineValue = false;
    if (const auto eq = word.find('='); eq != std::string::npos) {
      name = word.substr(0, eq);
      value = word.substr(eq + 1);
      inlineValue = true;
    }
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
      if (!number || (name == "--baud" && value.find('.') != std::string::npos)) {
        *error = "bad value for " + name + ": '" + value + "'";
        return std::nullopt;
      }
      (name == "--param" ? haveParam : haveBaud) = true;
      args.session.param = *number;
    } else if (name == "--option") {
      if (!needValue()) return std::nullopt;
      haveOption = true;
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

// Reads the whole of `fd` into `*text`; on failure gives the system's reason in `*error`.
// A directory is refused by name: reading one gives nothing on some file systems.
bool ReadAll(int fd, std::string* text, std::string* error) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    *error = std::strerror(EISDIR);
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR) {
      *error = std::strerror(errno);
      return false;
    }
  }
}

// The script text of `run`: the file `path`, or standard input for "".
bool ReadScript(const std::string& path, std::string* text, std::string* error) {
  if (path.empty()) return ReadAll(STDIN_FILENO, text, error);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  const bool ok = ReadAll(fd, text, error);
  ::close(fd);
  return ok;
}

// A command-line argument quoted in a message: whole when short, else its beginning, marked
// as cut, with its length, so that a huge argument does not flood the terminal.
std::string Quoted(const std::string& argument) {
  constexpr std::size_t kShown = 32;
  if (argument.size() <= kShown + 8) return "'" + argument + "'";
  return "'" + argument.substr(0, kShown) + "…' (" + std::to_string(argument.size()) +
         " characters)";
}

int RunSteps(Session& session, const std::vector<ScriptStep>& steps) {
  if (!session.Open()) return session.Finish();
  for (const ScriptStep& step : steps) {
    if (step.kind == ScriptStep::Kind::kExit) break;
    if (step.kind == ScriptStep::Kind::kReset) {
      if (!session.Reset(step.line)) break;
      continue;
    }
    session.Exchange(step.apdu, step.line);
  }
  return session.Finish();
}

// `readerlink atr`: 0 for a well-formed ATR, 1 when the decoding found problems.
int DecodeAtrCommand(const std::vector<std::string>& words, bool json) {
  std::string text, error;
  for (std::size_t i = 1; i < words.size(); ++i) text += words[i] + " ";
  const std::optional<Bytes> atr = ParseHex(text, &error);
  if (!atr) return Usage("atr: " + error);
  if (atr->empty()) return Usage("atr needs the bytes of an answer to reset in hex");
  const AtrDecoding decoding = DecodeAtr(*atr);
  const std::vector<std::string> cards = LookUpAtr(decoding.atr);
  if (json) {
    std::printf("{\"type\":\"atr\",\"atr\":\"%s\",%s}\n", PlainHex(*atr).c_str(),
                AtrJsonMembers(decoding, cards).c_str());
  } else {
    std::printf("ATR        %s\n", SpacedHex(*atr).c_str());
    for (const std::string& line : AtrLines(decoding)) std::printf("%s\n", line.c_str());
    for (const std::string& card : cards) std::printf("card       %s\n", card.c_str());
  }
  return decoding.Valid() ? kExitOk : kExitCardStatus;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const std::optional<Arguments> args = Parse(argc, argv, &error);
  if (!args) return Usage(error);
  if (args->help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (args->words.empty()) return Usage("no command given (list, send, run or atr)");
  const std::string& command = args->words[0];
  SessionOptions options = args->session;

  if (command == "list") {
    if (args->words.size() != 1) return Usage("list takes no arguments");
    return ListReaders(stdout, options.json);
  }
  if (command == "atr") return DecodeAtrCommand(args->words, options.json);
  if (command == "send") {
    if (args->words.size() < 3) return Usage("send needs a reader name and at least one APDU");
    options.name = args->words[1];
    // Every APDU is checked before the reader is opened: nothing is sent after a usage error.
    std::vector<ScriptStep> steps;
    for (std::size_t i = 2; i < args->words.size(); ++i) {
      std::optional<Bytes> apdu = ParseApdu(args->words[i], &error);
      if (!apdu) return Usage("APDU " + std::to_string(i - 1) + " (" + Quoted(args->words[i]) + "): " + error);
      steps.push_back({ScriptStep::Kind::kApdu, std::move(*apdu), 0});
    }
    Session session(options, stdout, stderr);
    return RunSteps(session, steps);
  }
  if (command == "run") {
    if (args->words.size() < 2 || args->words.size() > 3) {
      return Usage("run needs a reader name and at most one script file");
    }
    options.name = args->words[1];
    std::string text;
    const bool fromStdin = args->words.size() == 2 || args->words[2] == "-";
    const std::string source = fromStdin ? std::string("standard input") : args->words[2];
    if (!ReadScript(fromStdin ? std::string() : args->words[2], &text, &error)) {
      return Usage("cannot read " + source + ": " + error);
    }
    const std::optional<std::vector<ScriptStep>> steps = ParseScript(text, &error);
    if (!steps) return Usage(source + ": " + error);
    Session session(options, stdout, stderr);
    return RunSteps(session, *steps);
  }
  return Usage("unknown command '" + command + "' (list, send, run or atr)");
}
