#pragma once
// How the templates' dialogs look on this toolkit: the font their dialog units are measured
// in, a control style compact enough for the templates' control heights, and the icons.
#include <functional>
#include <string>

#include <wx/font.h>
#include <wx/iconbndl.h>

class wxWindow;

namespace ui {

// The templates name a Windows dialog font; it maps to a sans-serif face that covers Chinese.
wxFont DialogFont(const std::string& faceName, int points);

// Lets the controls of a dialog take the templates' sizes (the theme's own padding and
// minimum heights exceed a 14-unit control). Call once per dialog window.
void ApplyCompactControlStyle(wxWindow* dialog);

// Where the icons come from: the application's icon resources as XPM data, by resource
// number (null for an unknown one). The host itself knows no application resources.
using IconSource = std::function<const char* const*(int resource)>;
void SetIconSource(IconSource source);

// The icon resource as a large and a small window icon; empty for an unknown resource.
wxIconBundle IconsForResource(int resource);

}  // namespace ui
