#pragma once
// The application object: runs the main dialog and holds the maintenance table.
#include <functional>

#include "app/reader_demo_dlg.h"

namespace readerdemo {

class ReaderDemoApp {
 public:
  // The settings key name registered at start-up; nothing is ever stored under it.
  static constexpr const char* kRegistryKey = "应用程序向导生成的本地应用程序";

  // A second, never-shown main dialog whose table the maintenance dialogs bind anew
  // each time one of them is constructed.
  ReaderDemoDlg& MaintenanceApi() { return maintenance_; }

  // Start-up: constructs the main dialog and runs it modally through the front end.
  // Returns false: no message loop follows, the process ends with the dialog.
  bool InitInstance(const std::function<int(ui::Dialog&)>& runModal);

 private:
  ReaderDemoDlg maintenance_;
};

ReaderDemoApp& TheApp();

}  // namespace readerdemo
