// The program: a wx application whose start-up runs the main dialog modally through the wx
// host. The dialog's close command ends the process; no message loop follows the dialog.
#include <wx/app.h>
#include <wx/init.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/reader_demo_app.h"
#include "app/simulated_hid.h"
#include "app/simulator_setting.h"
#include "resources/icons.h"
#include "ui/wx/wx_host.h"
#include "ui/wx/wx_look.h"

namespace {

class ReaderDemoWxApp : public wxApp {
 public:
  bool OnInit() override {
    ui::SetIconSource(resources::IconXpm);
    ui::SetParentlessMessageSink([](std::string_view gbk) { ui::ShowWxMessageBox(nullptr, gbk); });
    ran_ = true;
    return readerdemo::TheApp().InitInstance([](ui::Dialog& dialog) { return ui::RunWxDialog(dialog, nullptr); });
  }
  bool Ran() const { return ran_; }

 private:
  bool ran_ = false;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(ReaderDemoWxApp);

int main(int argc, char** argv) {
  // A line that cannot be written (standard output or error closed, or a pipe whose reader
  // has gone) is dropped and the program goes on; SIGPIPE would end it without a word.
  std::signal(SIGPIPE, SIG_IGN);
  // Without a display the program says so in one line and ends, before anything is loaded.
  if (const std::string problem = ui::OpenDisplay(argc, argv); !problem.empty()) {
    std::fprintf(stderr, "readerdemo: %s\n", problem.c_str());
    return 1;
  }
  // The simulator only when asked for by name (READERDEMO_SIMULATOR).
  if (const std::string problem = readerdemo::ApplySimulatorSetting(); !problem.empty()) {
    std::fprintf(stderr, "readerdemo: %s\n", problem.c_str());
    return 2;
  }
  const readerdemo::SimulatedHidChoice hid = readerdemo::InstallSimulatedHidReaderIfAsked();
  if (!hid.error.empty()) {
    std::fprintf(stderr, "readerdemo: %s\n", hid.error.c_str());
    return 2;
  }
  if (hid.installed)
    std::fprintf(stderr, "readerdemo: %s is set: the version check talks to a simulated HID reader\n",
                 readerdemo::kSimulatedHidVariable);
  auto* app = new ReaderDemoWxApp;
  wxApp::SetInstance(app);
  // Start-up reports that no message loop follows, which wx counts as a failed start;
  // once the dialog has run, the process ends normally.
  wxEntry(argc, argv);
  return app->Ran() ? 0 : 1;
}
