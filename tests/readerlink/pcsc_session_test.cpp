// readerlink sessions on a PC/SC reader of the simulated service: the ATR on every open (text
// and JSON, decoded with --verbose), the card reset of a script, the trace of PC/SC
// exchanges with the automatic GET RESPONSE as its own command, and the switch that leaves
// GET RESPONSE to the script.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devicelink/state.h"
#include "platform/sim/pcsc.h"
#include "tools/readerlink/session.h"

namespace readerlink {
namespace {

// A stream in memory that a session writes to.
class Captured {
 public:
  Captured() : file_(open_memstream(&data_, &size_)) {}
  ~Captured() {
    std::fclose(file_);
    std::free(data_);
  }
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;
  std::FILE* file() { return file_; }
  std::string Text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

class PcscSession : public ::testing::Test {
 protected:
  void SetUp() override {
    devicelink::ResetState();
    devicelink::GetState().platform.pcsc = &service;
    // The transport's diagnostic lines go where standard output would take them.
    devicelink::GetState().pcsc.diagnostics = [this](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), out.file());
    };
    platform::sim::SimPcscReader reader;
    reader.name = "Reader A";
    reader.atr = {0x3B, 0x02, 0x14, 0x50};
    reader.protocol = platform::kPcscProtocolT0;
    id = service.AddReader(std::move(reader));
  }
  void TearDown() override { devicelink::ResetState(); }

  // Runs the steps of `script` on ccid1 as `readerlink run` does; returns the exit code.
  int Run(SessionOptions options, const std::string& script) {
    options.name = "ccid1";
    std::string error;
    const auto steps = ParseScript(script, &error);
    EXPECT_TRUE(steps) << error;
    Session session(options, out.file(), err.file());
    if (session.Open()) {
      for (const ScriptStep& step : *steps) {
        if (step.kind == ScriptStep::Kind::kReset) {
          if (!session.Reset(step.line, step.cold)) break;
        } else if (step.kind == ScriptStep::Kind::kApdu) {
          session.Exchange(step.apdu, step.line);
        }
      }
    }
    return session.Finish();
  }

  // What a session that only opens ccid1 writes.
  std::string OpenAndClose(SessionOptions options) {
    Captured written;
    options.name = "ccid1";
    Session session(options, written.file(), err.file());
    EXPECT_TRUE(session.Open());
    session.Finish();
    return written.Text();
  }

  platform::sim::SimPcsc service;
  int id = 0;
  Captured out, err;
};

TEST_F(PcscSession, PrintsTheAtrOnOpenAndAfterEveryCardReset) {
  // The card answers the warm reset with a T=1 ATR, and the cold one with its first again.
  service.Reader(id).answer = [this](const platform::sim::PcscBytes&) {
    service.Reader(id).atr = {0x3B, 0x80, 0x80, 0x01, 0x01};
    service.Reader(id).protocol = platform::kPcscProtocolT1;
    return platform::sim::PcscBytes{0x90, 0x00};
  };
  EXPECT_EQ(Run({}, "00 B0 00 00 01\nreset\n00 B0 00 00 01\nreset cold\n"), kExitOk) << err.Text();
  EXPECT_EQ(out.Text(),
            "Active protocol T0\n"
            "ATR 3B 02 14 50\n"
            "> 00 B0 00 00 01\n90 00: normal processing\n"
            "reset (warm card reset)\n"
            "ATR 3B 80 80 01 01\n"
            "> 00 B0 00 00 01\n90 00: normal processing\n"
            "reset (cold card reset)\n"
            "ATR 3B 80 80 01 01\n");
  EXPECT_EQ(service.initializations,
            (std::vector<platform::PcscInitialization>{platform::PcscInitialization::kReset,
                                                        platform::PcscInitialization::kUnpower}));
  // The exchange after the reset went out with the protocol the reset brought.
  EXPECT_EQ(service.Reader(id).pcis,
            (std::vector<platform::PcscPci>{platform::PcscPci::kT0, platform::PcscPci::kT1}));
  // The card stays connected through the resets: one open, one close.
  EXPECT_EQ(std::count(service.calls.begin(), service.calls.end(), "Connect"), 1);
}

TEST_F(PcscSession, JsonCarriesTheAtrAndVerboseItsDecoding) {
  SessionOptions options;
  options.json = true;
  EXPECT_EQ(Run(options, "reset\n"), kExitOk);
  const std::string plain = out.Text();
  EXPECT_NE(plain.find("\"kind\":13,\"reader\":\"kind 13, PC/SC reader: \\\"Reader A\\\"\",\"atr\":\"3B021450\","),
            std::string::npos)
      << plain;
  EXPECT_NE(plain.find("{\"type\":\"reset\",\"line\":1,\"ok\":true,\"how\":\"warm\",\"atr\":\"3B021450\"}"),
            std::string::npos)
      << plain;
  EXPECT_EQ(plain.find("decoding"), std::string::npos);

  options.verbose = true;
  const std::string decoded = OpenAndClose(options);
  EXPECT_NE(decoded.find("\"atr\":\"3B021450\",\"decoding\":{\"valid\":true,\"fields\":[{\"label\":\"TS\""),
            std::string::npos)
      << decoded;

  options.json = false;
  const std::string text = OpenAndClose(options);
  EXPECT_NE(text.find("ATR 3B 02 14 50\n  TS         3B          direct convention\n"), std::string::npos)
      << text;
}

TEST_F(PcscSession, AFailedCardResetStopsTheScript) {
  service.Reader(id).answer = [this](const platform::sim::PcscBytes&) {
    service.RemoveCard(id);
    return platform::sim::PcscBytes{0x90, 0x00};
  };
  EXPECT_EQ(Run({}, "00 B0 00 00 01\nreset cold\n00 B0 00 00 01\n"), kExitOpenFailed);
  EXPECT_EQ(err.Text(),
            "readerlink: line 2: the cold reset of the card in ccid1 failed: 0x8010000C: "
            "SCARD_E_NO_SMARTCARD, no card in the reader (DeviceLink)\n");
  EXPECT_EQ(service.Reader(id).received.size(), 1u);
}

TEST_F(PcscSession, TraceShowsGetResponseAsItsOwnCommandUnlessSwitchedOff) {
  const platform::sim::PcscBytes withData = {0x01, 0x02, 0x90, 0x00};
  service.Reader(id).answers = {{0x61, 0x02}, withData};
  SessionOptions options;
  options.trace = true;
  EXPECT_EQ(Run(options, "00 B0 00 00 00\n"), kExitOk);
  const std::string trace = err.Text();
  for (const char* frame : {" pcsc     > 00 B0 00 00 00\n", " pcsc     < 61 02\n",
                            " pcsc     > 00 C0 00 00 02\n", " pcsc     < 01 02 90 00\n"}) {
    EXPECT_NE(trace.find(frame), std::string::npos) << frame << " in\n" << trace;
  }
  EXPECT_NE(out.Text().find("< 01 02\n90 00: normal processing\n"), std::string::npos) << out.Text();

  Captured manual, manualErr;
  service.Reader(id).answers = {{0x61, 0x02}, withData};
  service.Reader(id).received.clear();
  options.trace = false;
  options.autoGetResponse = false;
  options.name = "ccid1";
  {
    Session session(options, manual.file(), manualErr.file());
    ASSERT_TRUE(session.Open());
    session.Exchange({0x00, 0xB0, 0x00, 0x00, 0x00});
    session.Exchange({0x00, 0xC0, 0x00, 0x00, 0x02});
    EXPECT_EQ(session.Finish(), kExitOk);
  }
  EXPECT_NE(manual.Text().find("> 00 B0 00 00 00\n61 02: 2 response bytes still available\n"
                               "> 00 C0 00 00 02\n< 01 02\n90 00: normal processing\n"),
            std::string::npos)
      << manual.Text();
  EXPECT_EQ(service.Reader(id).received.size(), 2u);
  // The switch is the session's: the library's default is back afterwards.
  EXPECT_TRUE(devicelink::GetState().pcsc.autoGetResponse);
}

}  // namespace
}  // namespace readerlink
