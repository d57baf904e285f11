// The serial fronts over a real pseudo-terminal, opened by the test as a host opens its port.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <time.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "support/emulator_process.h"
#include "tools/reader_emulator/reader_emulator.h"
#include "wire.h"

namespace {

using emu::Bytes;
using emutest::Faults;
using emutest::Hex;
using emutest::ReadUpTo;

constexpr int kWaitMs = 3000;
constexpr int kQuietMs = 200;

int OpenLine(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

class SerialFrontTest : public ::testing::Test {
 protected:
  void Serve(emu::SerialForm form, std::vector<emu::Fault> faults = {}, const char* rules = "") {
    std::string error;
    std::vector<emu::Rule> ruleList;
    ASSERT_TRUE(emu::ParseRules(rules, &ruleList, &error)) << error;
    const std::string identity(form == emu::SerialForm::kRazor ? emu::kRazorIdentity
                                                               : emu::kPlainIdentity);
    engine_ = std::make_unique<emu::Engine>(emu::Card(identity, ruleList), std::move(faults));
    front_ = std::make_unique<emu::SerialFront>(*engine_, form);
    ASSERT_TRUE(front_->Start(&error)) << error;
    ASSERT_EQ(front_->SlavePath().rfind("/dev/pts/", 0), 0u) << front_->SlavePath();
    line_ = OpenLine(front_->SlavePath());
    ASSERT_GE(line_, 0) << front_->SlavePath();
  }
  void TearDown() override {
    if (line_ >= 0) ::close(line_);
    front_.reset();
  }
  // Writes one host frame and reads up to `expected` answer bytes.
  std::string Ask(const char* frame, std::size_t expected, int millis = kWaitMs) {
    EXPECT_TRUE(emutest::WriteBytes(line_, Hex(frame)));
    return emu::ToHex(ReadUpTo(line_, expected, millis));
  }

  std::unique_ptr<emu::Engine> engine_;
  std::unique_ptr<emu::SerialFront> front_;
  int line_ = -1;
};

TEST_F(SerialFrontTest, PlainReaderSpeaksShortFrames) {
  Serve(emu::SerialForm::kPlain, {}, "80 CE -> 6D");
  struct Step {
    const char* frame;
    std::size_t size;
    const char* answer;
  };
  const std::vector<Step> steps = {
      {"12 00 05 00 B0 00 00 04 A3", 10, "12 00 06 00 01 02 03 90 00 84"},
      {"12 81 00 93", 10, "12 00 06 00 01 02 03 90 00 84"},  // the last answer again
      {"12 00 06 80 17 00 43 01 17 D6", 1, ""},               // rate change: no answer
      {"12 00 05 00 B0 00 00 04 A4", 4, "12 81 00 93"},       // corrupt: asks for a resend
      {"12 00 04 80 CE 00 00 58", 4, "12 6D 00 7F"},          // a one-byte answer is the status
      {"12 00 05 00 B0 00 00 00 A7", 6, "12 00 02 67 00 77"},  // 258 bytes do not fit
      {"12 00 05 80 19 00 00 00 8E", 21, ""},
  };
  for (const Step& s : steps) {
    const std::string got = Ask(s.frame, s.size, *s.answer ? kWaitMs : kQuietMs);
    if (s.size == 21) {
      EXPECT_EQ(got.substr(0, 8), "12 00 11") << got;
      EXPECT_EQ(got.substr(got.size() - 2), "B3") << got;
    } else {
      EXPECT_EQ(got, s.answer) << s.frame;
    }
  }
  EXPECT_EQ(emu::ToHex(engine_->Commands().at(1)), "80 17 00 43 01 17");
}

TEST_F(SerialFrontTest, PlainReaderFaultsAndTheHostsRecovery) {
  Serve(emu::SerialForm::kPlain, Faults({"badcheck@1", "resend@2", "silence@4", "split:4:20@5"}));
  const char* read = "12 00 05 00 B0 00 00 02 A5";
  const char* answer = "12 00 04 00 01 90 00 87";
  EXPECT_EQ(Ask(read, 8), "12 00 04 00 01 90 00 78");  // wrong check byte
  EXPECT_EQ(Ask("12 81 00 93", 8), answer);             // repeat: unspoilt
  EXPECT_EQ(Ask(read, 4), "12 81 00 93");                // resend request
  EXPECT_EQ(Ask(read, 8), answer);                       // sent again: answered
  EXPECT_EQ(Ask(read, 1, kQuietMs), "");                 // silence
  EXPECT_EQ(Ask("12 81 00 93", 8), answer);              // the answer it held back
  EXPECT_EQ(Ask(read, 8), answer);                       // in four pieces
  EXPECT_EQ(engine_->Exchanges(), 5u);
}

TEST_F(SerialFrontTest, RazorReaderAnswersInTheFormItWasAskedIn) {
  Serve(emu::SerialForm::kRazor);
  // The identification arrives as a short frame and is answered as a long frame from 21,
  // which a short-frame host reads as control 00.
  const std::string identity = Ask("12 00 05 80 19 00 00 00 8E", 17);
  EXPECT_EQ(identity.substr(0, 8), "21 00 0D") << identity;
  EXPECT_EQ(identity.substr(identity.size() - 2), "ED") << identity;
  EXPECT_EQ(Ask("02 00 05 00 B0 00 00 02 B2 03", 9), "02 00 04 00 01 90 00 91 03");
  // 256 bytes and the status word need a two-byte length.
  const std::string big = Ask("12 00 05 00 B0 00 00 00 A7", 262);
  EXPECT_EQ(big.substr(0, 8), "21 01 02") << big.substr(0, 20);
  EXPECT_EQ(big.substr(big.size() - 8), "90 00 B2");
  EXPECT_EQ(Ask("12 81 00 93", 262).size(), big.size());
  EXPECT_EQ(Ask("12 02 01 00", 1, kQuietMs), "");  // 513 bytes: dropped
  EXPECT_EQ(Ask("02 00 05 00 B0 00 00 02 B2 03", 9), "02 00 04 00 01 90 00 91 03");
}

TEST_F(SerialFrontTest, LineSurvivesHostsClosingAndReopeningIt) {
  Serve(emu::SerialForm::kPlain);
  // A host that gives up halfway through a frame and closes the port.
  ASSERT_TRUE(emutest::WriteBytes(line_, Hex("12 00 05 00")));
  ::close(line_);
  for (int i = 0; i < 20; ++i) {
    const int fd = OpenLine(front_->SlavePath());
    ASSERT_GE(fd, 0) << "reopen " << i;
    ::close(fd);
  }
  ::usleep((emu::SerialFront::kFrameGapMillis + 100) * 1000);
  line_ = OpenLine(front_->SlavePath());
  ASSERT_GE(line_, 0);
  EXPECT_EQ(Ask("12 00 05 00 B0 00 00 02 A5", 8), "12 00 04 00 01 90 00 87");
  EXPECT_EQ(engine_->Commands().size(), 1u);
}

double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TEST_F(SerialFrontTest, IdleLineCostsNoCpuAlsoAfterARestart) {
  Serve(emu::SerialForm::kPlain);
  ::close(line_);
  line_ = -1;
  front_->Stop();
  std::string error;
  ASSERT_TRUE(front_->Start(&error)) << error;
  // A host that opened the line, left half a frame and went away.
  const int fd = OpenLine(front_->SlavePath());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(emutest::WriteBytes(fd, Hex("12 00")));
  ::close(fd);
  const double before = CpuSeconds();
  ::usleep(600 * 1000);
  // A thread spinning on poll would have used most of the 600 ms.
  EXPECT_LT(CpuSeconds() - before, 0.15);
  line_ = OpenLine(front_->SlavePath());
  EXPECT_EQ(Ask("12 00 05 00 B0 00 00 02 A5", 8), "12 00 04 00 01 90 00 87");
}

TEST(SerialProgramTest, RazorLineFromTheProgram) {
  testsupport::EmulatorProcess program;
  ASSERT_TRUE(program.Start({"--serial", "razor"})) << program.Error();
  const int fd = OpenLine(program.Ready());
  ASSERT_GE(fd, 0) << program.Ready();
  ASSERT_TRUE(emutest::WriteBytes(fd, Hex("12 00 05 00 19 00 00 00 0E")));
  const Bytes answer = ReadUpTo(fd, 17, kWaitMs);
  ASSERT_EQ(answer.size(), 17u);
  EXPECT_EQ(std::string(answer.begin() + 3, answer.end() - 3), "RAZOR EVI-R");
  ::close(fd);
  const int status = program.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

}  // namespace
