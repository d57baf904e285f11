// A recording replays: readerlink records a session, its header names the reader-emulator
// command that replays it, and that command run with --strict gives the same session again
// (the open's own identification included); a command the recording never saw gets 6D 00.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_readerlink.h"
#include "support/emulator_process.h"
#include "support/temp_folder.h"

namespace {

using readerlinktest::Outcome;
using readerlinktest::RunReaderlink;

constexpr std::uint16_t kCom6Port = 9500;  // com6 dials no other port

const char kCardRules[] =
    "00 A4 04 00 -> 6A 82\n"
    "80 CA -> 01 02 90 00 | 03 04 90 00\n";

// Answers from the rules, from the built-in card (read binary, a GET RESPONSE dialogue), a
// sequence, and a card error.
const char kScript[] =
    "00 B0 00 00 04\n"
    "80 CA 00 00 02\n"
    "00 CA 00 00 03\n"
    "00 C0 00 00 03\n"
    "80 CA 00 00 02\n"
    "00 A4 04 00 02 3F 00\n";

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The emulator arguments of the header's "# Replay: reader-emulator …" line.
std::vector<std::string> ReplayArguments(const std::string& record) {
  std::istringstream lines(FileText(record));
  for (std::string line; std::getline(lines, line);) {
    const std::string head = "# Replay: reader-emulator ";
    if (line.rfind(head, 0) != 0) continue;
    std::istringstream words(line.substr(head.size()));
    std::vector<std::string> args;
    for (std::string word; words >> word;) args.push_back(word);
    return args;
  }
  return {};
}

// Starts the emulator with the header's own arguments, once the port they name is free.
bool StartReplay(testsupport::EmulatorProcess& emulator, const std::vector<std::string>& args,
                 std::uint16_t port) {
  for (int tries = 0; tries < 150 && !testsupport::EmulatorProcess::LoopbackPortFree(port); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return emulator.Start(args);
}

std::uint16_t PortOf(const std::string& ready) {
  return static_cast<std::uint16_t>(std::stoi(ready.substr(ready.rfind(':') + 1)));
}

TEST(ReaderlinkReplay, PlainNetworkReaderWithItsIdentification) {
  testsupport::TempFolder tmp;
  const std::string rules = tmp.path() + "/card.rules";
  std::ofstream(rules) << kCardRules;
  const std::string record = tmp.path() + "/session.rules";
  const std::vector<std::string> run = {"run", "com6", "--param", "127.0.0.1"};

  Outcome recorded;
  {
    testsupport::EmulatorProcess card;
    ASSERT_TRUE(card.StartAtFixedPort({"--tcp", "plain", "--rules", rules}, kCom6Port)) << card.Error();
    std::vector<std::string> args = {"--record", record};
    args.insert(args.end(), run.begin(), run.end());
    recorded = RunReaderlink(args, kScript);
  }
  ASSERT_EQ(recorded.exitCode, 1) << recorded.err;  // the select answers 6A 82
  const std::string text = FileText(record);
  EXPECT_NE(text.find("\n# Replay: reader-emulator --tcp plain --listen 127.0.0.1:9500 --strict "
                      "--rules " + record + "\n#   and open it as com6 --param 127.0.0.1\n"),
            std::string::npos)
      << text;
  // The open's identification is recorded with the rest.
  EXPECT_NE(text.find("\n00 19 00 00 00 -> "), std::string::npos) << text;

  testsupport::EmulatorProcess replay;
  ASSERT_TRUE(StartReplay(replay, ReplayArguments(record), kCom6Port)) << replay.Error();
  const Outcome again = RunReaderlink(run, kScript);
  EXPECT_EQ(again.exitCode, recorded.exitCode) << again.err;
  EXPECT_EQ(again.out, recorded.out);

  // A command the card never answered is not invented.
  const Outcome unseen = RunReaderlink({"send", "com6", "--param", "127.0.0.1", "00B0000009"});
  EXPECT_EQ(unseen.out, "> 00 B0 00 00 09\n6D 00: instruction code not supported or invalid\n")
      << unseen.err;
}

TEST(ReaderlinkReplay, EnvelopedNetworkReader) {
  testsupport::TempFolder tmp;
  const std::string rules = tmp.path() + "/card.rules";
  std::ofstream(rules) << kCardRules;
  const std::string record = tmp.path() + "/session.rules";

  Outcome recorded;
  std::string name;
  {
    testsupport::EmulatorProcess card;
    ASSERT_TRUE(card.Start({"--tcp", "envelope", "--listen", "127.0.0.1:0", "--rules", rules}))
        << card.Error();
    name = "ip" + card.Ready();
    recorded = RunReaderlink({"--record", record, "run", name}, kScript);
  }
  ASSERT_EQ(recorded.exitCode, 1) << recorded.err;
  const std::uint16_t port = PortOf(name);
  EXPECT_NE(FileText(record).find("\n# Replay: reader-emulator --tcp envelope --listen " +
                                  name.substr(2) + " --strict --rules " + record +
                                  "\n#   and open it as " + name + "\n"),
            std::string::npos)
      << FileText(record);

  testsupport::EmulatorProcess replay;
  ASSERT_TRUE(StartReplay(replay, ReplayArguments(record), port)) << replay.Error();
  const Outcome again = RunReaderlink({"run", name}, kScript);
  EXPECT_EQ(again.exitCode, recorded.exitCode) << again.err;
  EXPECT_EQ(again.out, recorded.out);
  const Outcome unseen = RunReaderlink({"send", name, "00B0000009"});
  EXPECT_EQ(unseen.out, "> 00 B0 00 00 09\n6D 00: instruction code not supported or invalid\n")
      << unseen.err;
}

}  // namespace
