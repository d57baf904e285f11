#pragma once
// Helpers of the wx suites for windows that run modally: finding one once the toolkit shows
// it, and waiting until the window manager has placed it.
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/utils.h>

#include <chrono>

namespace testsupport {

// Lets the toolkit and the window manager catch up: on a busy machine a window is placed
// only later. Waits until `window` is on screen and its rectangle has stayed the same for
// 50 ms, and until the focus is inside it (at most 5 s in all).
inline void Settle(wxWindow& window) {
  for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  wxRect settled;
  while (std::chrono::steady_clock::now() < end) {
    wxMilliSleep(50);
    wxTheApp->Yield(true);
    const wxRect now = window.GetScreenRect();
    const wxWindow* focus = wxWindow::FindFocus();
    const bool focused = focus != nullptr && wxGetTopLevelParent(const_cast<wxWindow*>(focus)) == &window;
    if (window.IsShownOnScreen() && now == settled && focused) break;
    settled = now;
  }
}

// The newest modal dialog other than `except`; null when there is none.
inline wxDialog* TopModalDialog(const wxWindow* except = nullptr) {
  for (auto* node = wxTopLevelWindows.GetLast(); node != nullptr; node = node->GetPrevious()) {
    auto* dialog = dynamic_cast<wxDialog*>(node->GetData());
    if (dialog != nullptr && dialog != except && dialog->IsModal()) return dialog;
  }
  return nullptr;
}

}  // namespace testsupport
