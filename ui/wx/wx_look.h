#pragma once
// How the templates' dialogs look on this toolkit: the font their dialog units are measured
// in, a control style compact enough for the templates' control heights, and the icons.
#include <functional>
#include <string>

#include <wx/font.h>
#include <wx/iconbndl.h>

class wxTextCtrl;
class wxWindow;

namespace ui {

// Tries the display named by a --display argument or the environment, and lets it go again.
// Returns an empty string when it can be opened, otherwise one line that says what failed
// ("cannot open display :3"). Call before the wx application starts: the toolkit ends the
// process with a trap when it first needs a display it does not have. The toolkit itself is
// left for wx to start, which must come first (it stops GTK from setting the locale).
std::string OpenDisplay(int argc, char** argv);

// The templates name a Windows dialog font; it maps to a sans-serif face that covers Chinese,
// at the template's point size.
wxFont DialogFont(const std::string& faceName, int points);

// The pixel size of dialog units in a window's font. Across, a unit is a quarter of the
// font's average Latin letter width; down, an eighth of its em (its point size in pixels),
// as the base units of the fonts the templates were made for behave: 1.5 pixels at 9 points
// on a 96-dpi screen. (The line height of a Chinese face is about 1.45 em, which would make
// every dialog that much taller than designed.)
class DialogUnits {
 public:
  DialogUnits() = default;  // no units yet: everything is 0 pixels
  explicit DialogUnits(const wxWindow& window);
  wxPoint ToPixels(wxPoint units) const { return {Across(units.x), Down(units.y)}; }
  wxSize ToPixels(wxSize units) const { return {Across(units.x), Down(units.y)}; }

 private:
  int Across(int units) const { return Scale(units, baseX_, 4); }
  int Down(int units) const { return Scale(units, baseY_, 8); }
  // units * base / divisor, rounded half away from zero.
  static int Scale(int units, int base, int divisor);

  int baseX_ = 0;
  int baseY_ = 0;
};

// How many whole lines a multi-line edit `heightUnits` dialog units high shows where the
// templates were made: a line is 8 units (the dialog font's height) and the edit's sunken
// border takes about 1.5 units above and below (19 units: two lines; 35 units: four).
int EditLineCount(int heightUnits);

// Makes a multi-line edit of its final size show `lines` whole lines of what such edits
// hold (track data, hex digits). The Chinese face's lines are about 1.45 em high where the
// templates' font took little more than 1 em, so the edit writes in a Latin face of about
// the templates' line height, the dialog's face standing in for characters it lacks
// (Chinese, whose lines are taller), at the largest size, no larger than the dialog's, of
// which that many lines fit inside its border. Without `scrollBar` it has no scroll bar, as
// the templates' edits without one: it still scrolls to the caret, but no bar is squeezed
// into a height that has no room for it.
void FitMultiLineEdit(wxTextCtrl& edit, int lines, bool scrollBar);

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
