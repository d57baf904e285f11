// reader-emulator: serves one front until SIGTERM or SIGINT. The only line on standard
// output is the ready line, printed once the front is serving; the trace and diagnostics go
// to standard error.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tools/reader_emulator/reader_emulator.h"

namespace {

// Printed unchanged by --help on standard output; the defaults it names match the initial values
// of listen and vpcd below.
constexpr char kUsage[] = R"(usage: reader-emulator FRONT [OPTIONS]

Fronts (exactly one):
  --serial plain|razor      a reader on a new pseudo-terminal; prints the slave path.
                            plain: short frames (a kind-2 reader); razor: names itself
                            "RAZOR EVI-R" and answers long and start/end frames
  --tcp plain|envelope      a network reader taking plain or enveloped requests; prints
                            the HOST:PORT it listens on
  --listen HOST:PORT        where --tcp listens (default 127.0.0.1:0, a free port)
  --vpcd [HOST:PORT]        the card of pcscd's virtual reader driver (default
                            127.0.0.1:35963); prints the address it connected to

Options:
  --rules FILE              answer commands from FILE first (format below)
  --fault SPEC              a fault, counted over all commands answered (repeatable)
  --identity TEXT           what 00 19 00 00 00 and 80 19 00 00 00 answer
                            (default "EMULATED READER", razor "RAZOR EVI-R")
  --atr HEX                 the card's ATR on --vpcd (default 3B 80 80 01 01)
  --strict                  answer only from the rules: a command no rule matches gets
                            6D 00, never the built-in card (for replaying a recording)
  --trace                   every frame in both directions on standard error
  --help                    this text

Rule file, one rule a line (blank lines and text from # on are ignored):
  PREFIX -> ANSWER [| ANSWER ...] [; OPTION ...]
  PREFIX   hex bytes the command begins with, or * for every command
  ANSWER   hex bytes: data and status word; successive matches get successive
           answers, the last one repeats
  OPTION   more         announce the data with 61 xx, deliver them on 00 C0 00 00 xx
           fault=SPEC   a fault on this rule (@N counts this rule's matches)
  The first matching rule answers; commands no rule matches get the built-in card
  (or 6D 00 with --strict):
  00 B0 P1 P2 Le counting bytes + 90 00; 00/80 19 00 00 00 the identity + 90 00;
  00 CA P1 P2 Le announces Le counting bytes (61 Le); GET RESPONSE 00 C0 00 00 Le;
  a wrong Le 6C xx; everything else 90 00.

Faults: NAME[:ARG[:ARG]][@N] (without @N on every exchange, with @N on the N-th)
  silence  badcheck  resend  busy[:n]  split[:pieces[:ms]]  short[:bytes]
  overlong[:extra]  close  slow[:ms]  repeat[:ms]

Runs until SIGTERM or SIGINT, then exits 0.
)";

// Every command-line error returns through here with exit status 2, as does a rule file that fails
// to load; a front that cannot start gives 1.
int Usage(const std::string& message) {
  std::cerr << "reader-emulator: " << message << "\n(see reader-emulator --help)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string front, mode, listen = "127.0.0.1:0", vpcd = "127.0.0.1:35963", rulesPath, identity,
                           atrText;
  bool identitySet = false, trace = false, strict = false;
  std::vector<emu::Fault> faults;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as this option's value and advances i so the loop skips it; false
    // when the option is last. Any text is accepted, so "--rules --trace" reads "--trace" as a
    // file name.
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    std::string text, error;
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--serial" || a == "--tcp") {
      // The flag itself is stored as the front; naming a second front is refused.
      if (!front.empty()) return Usage("choose one front");
      front = a;
      if (!value(&mode)) return Usage(a + " needs a mode");
    } else if (a == "--vpcd") {
      if (!front.empty()) return Usage("choose one front");
      front = a;
      // The address is optional: it is taken only when the next argument does not begin with "--",
      // so "--vpcd --trace" keeps the default address.
      if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) vpcd = args[++i];
    } else if (a == "--listen") {
      if (!value(&listen)) return Usage("--listen needs HOST:PORT");
    } else if (a == "--rules") {
      if (!value(&rulesPath)) return Usage("--rules needs a file");
    } else if (a == "--identity") {
      if (!value(&identity)) return Usage("--identity needs a text");
      identitySet = true;
    } else if (a == "--atr") {
      if (!value(&atrText)) return Usage("--atr needs hex bytes");
    } else if (a == "--fault") {
      emu::Fault fault;
      if (!value(&text)) return Usage("--fault needs a fault");
      // Faults keep their command-line order; a spec ParseFault rejects ends the run with its
      // reason.
      if (!emu::ParseFault(text, &fault, &error)) return Usage(error);
      faults.push_back(fault);
    } else if (a == "--trace") {
      trace = true;
    } else if (a == "--strict") {
      strict = true;
    } else {
      return Usage("unknown argument '" + a + "'");
    }
  }
  // Options may come in any order, so the front is checked only after every argument is read.
  if (front.empty()) return Usage("choose a front: --serial, --tcp or --vpcd");

  std::vector<emu::Rule> rules;
  std::string error;
  if (!rulesPath.empty() && !emu::LoadRules(rulesPath, &rules, &error)) {
    std::cerr << "reader-emulator: " << error << "\n";
    return 2;
  }
  // Only razor serial defaults to kRazorIdentity; --tcp and --vpcd get kPlainIdentity. An explicit
  // --identity, even an empty one, is kept as given.
  if (!identitySet) {
    identity = front == "--serial" && mode == "razor" ? std::string(emu::kRazorIdentity)
                                                      : std::string(emu::kPlainIdentity);
  }
  // Without --trace the stream is null, so every trace call does nothing.
  emu::Trace tracer(trace ? &std::cerr : nullptr);
  emu::Engine engine(emu::Card(identity, std::move(rules), strict), faults, &tracer);

  // Declared after engine and tracer, so it is destroyed first and its thread has ended before
  // they go.
  std::unique_ptr<emu::Front> served;
  std::string host;
  std::uint16_t port = 0;
  if (front == "--tcp") {
    // Modes are checked here, not while parsing; --listen and --atr are only read for their own
    // front and are otherwise ignored.
    if (mode != "plain" && mode != "envelope") return Usage("--tcp takes plain or envelope");
    if (!emu::ParseHostPort(listen, &host, &port, &error)) return Usage(error);
    served = std::make_unique<emu::TcpFront>(
        engine, mode == "plain" ? emu::TcpForm::kPlain : emu::TcpForm::kEnvelope, host, port);
  } else if (front == "--serial") {
    if (mode != "plain" && mode != "razor") return Usage("--serial takes plain or razor");
    served = std::make_unique<emu::SerialFront>(
        engine, mode == "plain" ? emu::SerialForm::kPlain : emu::SerialForm::kRazor);
  } else {
    if (!emu::ParseHostPort(vpcd, &host, &port, &error)) return Usage(error);
    emu::Bytes atr = emu::VpcdFront::DefaultAtr();
    // An --atr that parses to no bytes is refused with "no bytes", since ParseHex then leaves
    // error empty.
    if (!atrText.empty() && (!emu::ParseHex(atrText, &atr, &error) || atr.empty())) {
      return Usage("--atr: " + (error.empty() ? std::string("no bytes") : error));
    }
    served = std::make_unique<emu::VpcdFront>(engine, host, port, atr);
  }

  // Block the stop signals before any thread starts, so that only sigwait below takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // With SIGPIPE ignored, writing to a host that went away fails with an error instead of ending
  // the process.
  std::signal(SIGPIPE, SIG_IGN);

  if (!served->Start(&error)) {
    std::cerr << "reader-emulator: " << error << "\n";
    return 1;
  }
  // std::endl flushes, so a parent reading standard output sees the ready line as soon as the
  // front is serving.
  std::cout << served->Ready() << std::endl;

  int signal = 0;
  // Which of the two signals came is not used; both lead to the same stop and exit status 0.
  sigwait(&stopSignals, &signal);
  served->Stop();
  return 0;
}
