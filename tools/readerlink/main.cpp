// readerlink: one command line for every reader DeviceLink reaches.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <memory>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "devicelink/state.h"
#include "tools/readerlink/apdu.h"
#include "tools/readerlink/atr.h"
#include "tools/readerlink/json.h"
#include "tools/readerlink/listing.h"
#include "tools/readerlink/names.h"
#include "tools/readerlink/options.h"
#include "tools/readerlink/prompt.h"
#include "tools/readerlink/session.h"
#include "tools/readerlink/watch.h"

namespace {

using namespace readerlink;

// Printed with fputs for --help, so its text is never read as a printf format.
constexpr char kUsage[] =
    "Usage: readerlink [OPTIONS] list\n"
    "       readerlink [OPTIONS] send NAME APDU...\n"
    "       readerlink [OPTIONS] run NAME [SCRIPT]\n"
    "       readerlink [OPTIONS] atr HEX...\n"
    "       readerlink [OPTIONS] watch\n"
    "\n"
    "Reaches a card reader by its DeviceLink name over serial, HID, PC/SC, TCP, mass storage\n"
    "or a vendor driver: comN (1-100000; com6-com9 are network readers), hidN, ccidN (1-9),\n"
    "ipHOST:PORT, usbN, flashdiskN, cdromN (1-9). A name DeviceLink would read only by its\n"
    "beginning (com999999 is com9, ccid10 is ccid1) is refused with the name meant.\n"
    "Every open of a PC/SC reader, and every card reset, prints the card's ATR.\n"
    "\n"
    "Commands:\n"
    "  list                 every reader found, one a line, with the name to open it by\n"
    "  send NAME APDU...    opens NAME and sends each APDU (hex, spaces optional: one\n"
    "                       argument per APDU)\n"
    "  run NAME [SCRIPT]    runs a script (standard input without SCRIPT; on a terminal,\n"
    "                       a prompt with line editing and history): one hex APDU a line,\n"
    "                       '#' comments, 'reset' (a card reset on PC/SC: warm, or 'reset\n"
    "                       cold' powering the card down and up; elsewhere a close and\n"
    "                       reopen), 'exit'\n"
    "  atr HEX...           decodes an answer to reset (ISO/IEC 7816-3) and names the card\n"
    "                       from the system's list of known ATRs, when one is installed\n"
    "  watch                readers arriving and leaving on every attachment, cards inserted\n"
    "                       and removed in PC/SC readers, one line (--json: object) each,\n"
    "                       until interrupted\n"
    "\n"
    "Options:\n"
    "  --param N            DeviceOpen's param: baud rate, TCP port, packed IPv4 address\n"
    "                       (decimal, 0x hex, or a dotted address such as 127.0.0.1)\n"
    "  --option N           DeviceOpen's option (a number, or one character)\n"
    "  --baud N             the baud rate of a serial reader (sets param; default 9600)\n"
    "  --parity E|O|N       the parity of a serial reader (sets option)\n"
    "  --trace              every frame on the wire, both ways, with the time, on stderr\n"
    "                       (PC/SC: each APDU and answer, GET RESPONSE as a command of\n"
    "                       its own)\n"
    "  --json               one JSON object a line for each open, exchange and reset (and\n"
    "                       for a usage error)\n"
    "  --timeout MS         the answer limit of the transport: serial, each byte; TCP, the\n"
    "                       answer; HID, each report (refused for PC/SC, mass storage and\n"
    "                       the vendor driver, which have no such limit)\n"
    "  --raw                send APDUs without readerlink's length and Lc checks; the\n"
    "                       transport's own limit still holds\n"
    "  -e, --stop-on-error  run: stop at the first answer other than 90 00 or 61 xx\n"
    "  -v, --verbose        say which reader was opened (kind, path or address); decode\n"
    "                       the card's answer to reset on every PC/SC open\n"
    "  --no-get-response    PC/SC: return 61 xx instead of fetching the bytes with GET\n"
    "                       RESPONSE (send 00 C0 00 00 xx yourself)\n"
    "  --record FILE        write the card's answers as reader-emulator rules to FILE, with\n"
    "                       the command that replays them; FILE is replaced only when the\n"
    "                       reader was opened\n"
    "  --version            the version\n"
    "  -h, --help           this text\n"
    "\n"
    "Exit status: 0 every answer 90 00 or 61 xx; 1 a card answered another status;\n"
    "2 the open failed (with the reason); 3 usage error; 4 DeviceLink answered one of its own\n"
    "failure values; 5 standard output could not be written (closed, or a pipe whose reader\n"
    "has gone): readerlink stops at the first failed write and sends nothing more to the reader.\n";

// Whether usage errors are reported as a JSON object on standard output too (--json).
bool jsonUsage = false;

// The message always goes to stderr, and with --json also one usage object goes to stdout;
// returning kExitUsage lets callers return this call directly.
int Usage(const std::string& message) {
  std::fprintf(stderr, "readerlink: %s\nTry 'readerlink --help'.\n", message.c_str());
  if (jsonUsage) {
    std::printf("{\"type\":\"usage\",\"exit\":%d,\"error\":%s}\n", kExitUsage,
                JsonString(message).c_str());
  }
  return kExitUsage;
}

// Reads the whole of `fd` into `*text`; on failure gives the system's reason in `*error`.
// A directory is refused by name: reading one gives nothing on some file systems.
bool ReadAll(int fd, std::string* text, std::string* error) {
  // A failed fstat is not refused here; the read below then reports its own error.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    *error = std::strerror(EISDIR);
    return false;
  }
  // 64 KiB on the stack for each call; text is appended to, so callers pass an empty string.
  char buffer[65536];
  for (;;) {
    // EINTR repeats the read, 0 is end of file, and any other negative result stops with its
    // reason.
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
  // Standard input is read but never closed; only a descriptor opened here is closed.
  if (path.empty()) return ReadAll(STDIN_FILENO, text, error);
  // O_CLOEXEC keeps the descriptor out of any child process.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  // The result of close is ignored; ok reflects the read alone.
  const bool ok = ReadAll(fd, text, error);
  ::close(fd);
  return ok;
}

// A command-line argument quoted in a message: whole when short, else its beginning, marked
// as cut, with its length, so that a huge argument does not flood the terminal.
std::string Quoted(const std::string& argument) {
  // Up to 40 characters are shown whole, since a cut would save little; a 41-character argument
  // shows its first 32, an ellipsis and (41 characters). Lengths count bytes.
  constexpr std::size_t kShown = 32;
  if (argument.size() <= kShown + 8) return "'" + argument + "'";
  return "'" + argument.substr(0, kShown) + "…' (" + std::to_string(argument.size()) +
         " characters)";
}

// Opens first, and if that fails sends nothing and returns what Finish reports. Before each step
// it checks for exit and for a failed output, so nothing more reaches the reader once a write to
// stdout has failed.
int RunSteps(Session& session, const std::vector<ScriptStep>& steps, bool stopOnError) {
  if (!session.Open()) return session.Finish();
  for (const ScriptStep& step : steps) {
    if (step.kind == ScriptStep::Kind::kExit || session.OutputFailed()) break;
    if (step.kind == ScriptStep::Kind::kReset) {
      // A failed reset ends the run even without stopOnError; a failed exchange ends it only with
      // stopOnError.
      if (!session.Reset(step.line, step.cold)) break;
      continue;
    }
    if (!session.Exchange(step.apdu, step.line) && stopOnError) break;
  }
  // Finish is reached on every path, so its exit status covers the whole run.
  return session.Finish();
}

// Checks the reader name of a session command and completes the session's options from it:
// the port of "ipHOST:PORT", the default rate of a serial reader, whether --timeout applies.
// False after reporting a usage error.
bool PrepareSession(const Arguments& args, const std::string& typed, SessionOptions* options) {
  std::string error;
  // paramGiven is passed so that a port given both in the name and by --param can be refused.
  const std::optional<ReaderName> reader = CheckName(typed, args.paramGiven, &error);
  if (!reader) {
    Usage(error);
    return false;
  }
  options->name = reader->name;
  options->transport = reader->transport;
  // A port read from ipHOST:PORT becomes param, replacing the session's own value.
  if (reader->port) options->param = *reader->port;
  // The default rate is set before the zero check, so only a rate given as 0 reaches the refusal
  // below.
  if (reader->transport == Transport::kSerial && !args.paramGiven) options->param = kDefaultBaud;
  if (reader->transport == Transport::kSerial && options->param == 0) {
    Usage("a serial reader needs a rate above 0 baud: give --baud (9600 when left out)");
    return false;
  }
  if (options->timeoutMs) {
    // TimeoutRefusal gives a reason for transports that have no answer limit, and null where
    // --timeout applies.
    if (const char* why = TimeoutRefusal(reader->transport)) {
      Usage("--timeout cannot apply to " + typed + ": " + why);
      return false;
    }
  }
  return true;
}

// `readerlink atr`: 0 for a well-formed ATR, 1 when the decoding found problems.
int DecodeAtrCommand(const std::vector<std::string>& words, bool json) {
  std::string text, error;
  // The words after atr are joined with spaces, so 3B 00 may be one argument or two.
  for (std::size_t i = 1; i < words.size(); ++i) text += words[i] + " ";
  const std::optional<Bytes> atr = ParseHex(text, &error);
  if (!atr) return Usage("atr: " + error);
  // Hex that holds no bytes parses to an empty ATR, which is refused rather than decoded.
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
  // A malformed ATR exits with kExitCardStatus, the same code as a card's unexpected status.
  return decoding.Valid() ? kExitOk : kExitCardStatus;
}

int ListCommand(const Arguments& args) {
  if (args.words.size() != 1) return Usage("list takes no arguments");
  const int listed = ListReaders(stdout, args.session.json);
  // ListReaders always returns 0; the exit code depends on whether all that was written to stdout
  // got through.
  return OutputWorks(stdout, stderr) ? listed : kExitOutput;
}

int AtrCommand(const Arguments& args) { return DecodeAtrCommand(args.words, args.session.json); }

int WatchCommand(const Arguments& args) {
  if (args.words.size() != 1) return Usage("watch takes no arguments");
  std::string why;
  // devices owns the event source for as long as Watch runs; why carries the reason text from
  // OpenDeviceEvents.
  const std::unique_ptr<DeviceEventSource> devices = OpenDeviceEvents(&why);
  // Watch reads PC/SC through DeviceLink's platform state and looks for device nodes under the
  // fixed /dev.
  return Watch(stdout, args.session.json, *devicelink::GetState().platform.pcsc, devices.get(),
               why, "/dev");
}

int SendCommand(const Arguments& args) {
  if (args.words.size() < 3) return Usage("send needs a reader name and at least one APDU");
  SessionOptions options = args.session;
  // The name is checked before any APDU, so a bad name is the error reported even when the APDUs
  // are bad too.
  if (!PrepareSession(args, args.words[1], &options)) return kExitUsage;
  // Every APDU is checked before the reader is opened: nothing is sent after a usage error.
  std::vector<ScriptStep> steps;
  std::string error;
  for (std::size_t i = 2; i < args.words.size(); ++i) {
    std::optional<Bytes> apdu = ParseApdu(args.words[i], &error, args.raw);
    // APDUs are counted from 1, so words[2] is APDU 1; Quoted keeps a long hex argument from
    // flooding the message.
    if (!apdu) return Usage("APDU " + std::to_string(i - 1) + " (" + Quoted(args.words[i]) + "): " + error);
    steps.push_back({ScriptStep::Kind::kApdu, std::move(*apdu), 0});
  }
  Session session(options, stdout, stderr);
  return RunSteps(session, steps, args.stopOnError);
}

int RunCommand(const Arguments& args) {
  if (args.words.size() < 2 || args.words.size() > 3) {
    return Usage("run needs a reader name and at most one script file");
  }
  SessionOptions options = args.session;
  if (!PrepareSession(args, args.words[1], &options)) return kExitUsage;
  // No script, on a terminal: the prompt.
  if (args.words.size() == 2 && ::isatty(STDIN_FILENO) == 1) {
    Session session(options, stdout, stderr);
    return RunPrompt(session, args.words[1], args.raw);
  }
  std::string text, error;
  // A script named - means standard input, and messages then call it standard input.
  const bool fromStdin = args.words.size() == 2 || args.words[2] == "-";
  const std::string source = fromStdin ? std::string("standard input") : args.words[2];
  if (!ReadScript(fromStdin ? std::string() : args.words[2], &text, &error)) {
    return Usage("cannot read " + source + ": " + error);
  }
  // The whole script is parsed before the session is built, so a script error sends nothing to the
  // reader.
  const std::optional<std::vector<ScriptStep>> steps = ParseScript(text, &error, args.raw);
  if (!steps) return Usage(source + ": " + error);
  Session session(options, stdout, stderr);
  return RunSteps(session, *steps, args.stopOnError);
}

// A command word and the function that handles it, given the parsed arguments.
struct Command {
  const char* name;
  int (*run)(const Arguments& args);
};

// The commands; a new one is a function beside these and a row here.
constexpr Command kCommands[] = {
    {"list", &ListCommand},
    {"send", &SendCommand},
    {"run", &RunCommand},
    {"atr", &AtrCommand},
    {"watch", &WatchCommand},
};

// Joins the command words for messages, giving list, send, run, atr or watch.
std::string CommandNames() {
  std::string names;
  for (std::size_t i = 0; i < std::size(kCommands); ++i) {
    // A comma goes between words, and or goes before the last.
    if (i != 0) names += i + 1 == std::size(kCommands) ? " or " : ", ";
    names += kCommands[i].name;
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  // A write to a closed output fails instead of killing the process: readerlink then stops
  // with its own exit status (kExitOutput), never a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // Read straight from argv before ParseArguments, so that an error in the parsing itself can
  // already be reported as JSON.
  jsonUsage = WantsJson(argc, argv);
  std::string error;
  const std::optional<Arguments> args = ParseArguments(argc, argv, &error);
  if (!args) return Usage(error);
  // help is checked before version and before any command, so --help prints the usage even when a
  // command is also given.
  if (args->help) {
    std::fputs(kUsage, stdout);
    // The usage text still exits with kExitOutput when stdout cannot be written.
    return OutputWorks(stdout, stderr) ? kExitOk : kExitOutput;
  }
  if (args->version) {
    std::printf("readerlink %s\n", READERLINK_VERSION);
    return OutputWorks(stdout, stderr) ? kExitOk : kExitOutput;
  }
  if (args->words.empty()) return Usage("no command given (" + CommandNames() + ")");
  // Commands match by exact, case-sensitive word, and the matching function makes every further
  // check.
  for (const Command& command : kCommands) {
    if (args->words[0] == command.name) return command.run(*args);
  }
  return Usage("unknown command '" + args->words[0] + "' (" + CommandNames() + ")");
}
