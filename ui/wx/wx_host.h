#pragma once
// The real host: a wx dialog built from a dialog template, controls placed in dialog units
// and addressed by their numeric identifiers.
#include <string_view>

#include "ui/dialog.h"

class wxWindow;

namespace ui {

// Builds a window for `dialog` from its template, owned by `parent` (null for a top-level
// dialog), initialises it and runs it modally. Returns the result the dialog ended with.
int RunWxDialog(Dialog& dialog, wxWindow* parent);

// Modal message box over `parent` (or over the active window when null): OK button,
// exclamation icon, the application's name as caption.
void ShowWxMessageBox(wxWindow* parent, std::string_view gbk);

}  // namespace ui
