#pragma once
// A main dialog shown through the headless host, bound against the test doubles of the
// maker's libraries (a chosen variant folder), with every double call recorded.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/card_result.h"
#include "app/control_ids.h"
#include "app/reader_demo_dlg.h"
#include "platform/dynlib.h"
#include "platform/gbk.h"
#include "simreader/double/double_control.h"
#include "simreader/sim/core.h"
#include "ui/headless/headless_host.h"

namespace testsupport {

inline std::string DoublesFolder(const std::string& variant) {
  return std::string(READERDEMO_DOUBLES_DIR) + "/" + variant;
}

// UTF-8 literal to the GBK bytes the system uses.
inline std::string G8(const std::string& utf8) { return platform::ToGbk(utf8); }
inline std::string U8(const std::string& gbk) { return platform::FromGbk(gbk); }

// The deck the build ships (not the one beside the program, which runs change).
inline std::string ShippedDeck() {
  std::ifstream in(READERDEMO_SHIPPED_DECK, std::ios::binary);
  EXPECT_TRUE(in.is_open()) << "no shipped deck at " << READERDEMO_SHIPPED_DECK;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DialogFixture : public ::testing::Test {
 protected:
  // Shows the main dialog bound against the given double variant.
  void Show(const std::string& variant = "full") {
    // A second Show in one test replaces the first dialog: its host goes first.
    host.reset();
    dialog.reset();
    readerdouble::Reset();
    readerdemo::ClearCardResult();
    platform::SetLibraryFolder(DoublesFolder(variant));
    dialog = std::make_unique<readerdemo::ReaderDemoDlg>();
    dialog->SetProcessExit([this](int code) { exitCode = code; });
    host = std::make_unique<ui::HeadlessHost>(*dialog);
    ui::SetParentlessMessageSink([this](std::string_view text) { host->MessageBox(text); });
    host->Init();
  }

  // Shows the dialog and opens the reader (the double's open succeeds by default).
  void ShowOpen(int readerClass = readerdemo::kScannerReaderClass, const std::string& variant = "full") {
    Show(variant);
    readerdouble::On("IC_GetClassName", [readerClass](const readerdouble::Call&) { return readerClass; });
    host->Click(readerdemo::id::kOpenClose);
    readerdouble::Reset();
    readerdouble::On("IC_GetClassName", [readerClass](const readerdouble::Call&) { return readerClass; });
    host->ClearMessages();
  }

  // Shows the dialog bound against the simulator beside the program, with the given deck
  // (the shipped one when empty), held in memory. Binding the simulator reports nothing.
  void ShowOnSimulator(std::string_view deck = {}) {
    host.reset();
    dialog.reset();
    sim::LoadDeck(deck.empty() ? ShippedDeck() : std::string(deck));
    onSimulator_ = true;
    platform::SetLibraryFolder(READERDEMO_BIN_DIR);
    dialog = std::make_unique<readerdemo::ReaderDemoDlg>();
    dialog->SetProcessExit([this](int code) { exitCode = code; });
    host = std::make_unique<ui::HeadlessHost>(*dialog);
    ui::SetParentlessMessageSink([this](std::string_view text) { host->MessageBox(text); });
    host->Init();
    ASSERT_TRUE(host->Messages().empty()) << U8(host->Messages().front());
  }

  // The same, with the reader opened.
  void ShowOpenOnSimulator(std::string_view deck = {}) {
    ShowOnSimulator(deck);
    ASSERT_TRUE(host->Click(readerdemo::id::kOpenClose));
    ASSERT_TRUE(sim::TheReader().open);
    ASSERT_TRUE(host->Messages().empty()) << U8(host->Messages().front());
  }

  void TearDown() override {
    if (onSimulator_) sim::LoadDeck(ShippedDeck());
    onSimulator_ = false;
    ui::SetParentlessMessageSink(nullptr);
    host.reset();
    dialog.reset();
    platform::SetLibraryFolder("");
    readerdouble::Reset();
  }

  // The messages shown so far, in UTF-8.
  std::vector<std::string> Messages() const { return host->MessagesUtf8(); }
  const readerdouble::Call& LastCall() const { return readerdouble::Calls().back(); }

  std::unique_ptr<readerdemo::ReaderDemoDlg> dialog;
  std::unique_ptr<ui::HeadlessHost> host;
  int exitCode = -1;

 private:
  bool onSimulator_ = false;
};

}  // namespace testsupport
