#include "app/reader_demo_app.h"

namespace readerdemo {

ReaderDemoApp& TheApp() {
  static ReaderDemoApp app;
  return app;
}

bool ReaderDemoApp::InitInstance(const std::function<int(ui::Dialog&)>& runModal) {
  ReaderDemoDlg dialog;
  runModal(dialog);  // the result is of no interest
  return false;
}

}  // namespace readerdemo
