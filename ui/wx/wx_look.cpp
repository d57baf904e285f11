#include "ui/wx/wx_look.h"

#include <gtk/gtk.h>

#include <wx/bitmap.h>
#include <wx/fontenum.h>
#include <wx/fontutil.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace ui {
namespace {

// Faces that render Chinese, best first.
constexpr const char* kCjkFaces[] = {"Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei",
                                     "Droid Sans Fallback"};
// Latin faces whose lines are about as high as the templates' font's (1.15 to 1.2 em),
// best first.
constexpr const char* kLatinFaces[] = {"DejaVu Sans", "Liberation Sans", "Noto Sans", "Nimbus Sans"};

// The screen resolution fonts are laid out at when the desktop sets none.
constexpr double kDefaultDpi = 96.0;

constexpr const char* kStyleClass = "template-dialog";
// Applies to template dialogs only (message boxes keep the theme's look).
constexpr const char* kCompactCss = R"css(
window.template-dialog button { min-height: 0; min-width: 0; padding: 0 2px; }
window.template-dialog entry { min-height: 0; padding: 0 3px; }
window.template-dialog combobox button { padding: 0 2px; }
window.template-dialog combobox entry { min-width: 0; }
window.template-dialog textview text { padding: 0; }
window.template-dialog scrolledwindow { min-height: 0; }
)css";

// The display a --display argument names (--display NAME or --display=NAME), or null.
const char* DisplayArgument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--display" && i + 1 < argc) return argv[i + 1];
    if (arg.starts_with("--display=")) return argv[i] + std::strlen("--display=");
  }
  return nullptr;
}

// The smallest font a multi-line edit is given to fit its lines.
constexpr double kSmallestEditPoints = 5.0;
constexpr double kEditPointStep = 0.25;
// What the multi-line edits hold: track data, hex digits.
constexpr const char* kLineSample = "0Agj=;?";

// `font` with a Latin face first and its own face for what the Latin face lacks (Chinese).
wxFont LatinFirst(const wxFont& font) {
  for (const char* face : kLatinFaces) {
    if (!wxFontEnumerator::IsValidFacename(face)) continue;
    wxNativeFontInfo info(*font.GetNativeFontInfo());
    const std::string families = std::string(face) + "," + font.GetFaceName().utf8_string();
    pango_font_description_set_family(info.description, families.c_str());
    return wxFont(info);
  }
  return font;
}

// Vertical border and padding of a widget's CSS box, in pixels.
int VerticalChrome(GtkWidget* widget) {
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  const GtkStateFlags state = gtk_style_context_get_state(style);
  GtkBorder border{}, padding{};
  gtk_style_context_get_border(style, state, &border);
  gtk_style_context_get_padding(style, state, &padding);
  return border.top + border.bottom + padding.top + padding.bottom;
}

// The height of one line of `font` in a text view, rounded up to whole pixels.
int LineHeight(GtkWidget* view, const wxFont& font) {
  PangoLayout* layout = gtk_widget_create_pango_layout(view, kLineSample);
  pango_layout_set_font_description(layout, font.GetNativeFontInfo()->description);
  int width = 0, height = 0;
  pango_layout_get_size(layout, &width, &height);
  g_object_unref(layout);
  return (height + PANGO_SCALE - 1) / PANGO_SCALE;
}

IconSource& Icons() {
  static IconSource source;
  return source;
}

}  // namespace

wxFont DialogFont(const std::string& faceName, int points) {
  (void)faceName;  // every template font maps to the same Chinese-capable face
  wxFont font = *wxNORMAL_FONT;
  for (const char* face : kCjkFaces) {
    if (wxFontEnumerator::IsValidFacename(face)) {
      font.SetFaceName(face);
      break;
    }
  }
  font.SetPointSize(points);
  return font;
}

DialogUnits::DialogUnits(const wxWindow& window) {
  const wxFont font = window.GetFont();
  const int letters = window.GetTextExtent("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").x;
  baseX_ = (letters / 26 + 1) / 2;
  GdkScreen* screen = gdk_screen_get_default();
  const double resolution = screen != nullptr ? gdk_screen_get_resolution(screen) : -1.0;
  const double dpi = resolution > 0 ? resolution : kDefaultDpi;
  baseY_ = static_cast<int>(std::lround(font.GetFractionalPointSize() * dpi / 72.0));
}

int DialogUnits::Scale(int units, int base, int divisor) {
  const long product = static_cast<long>(units) * base;
  return static_cast<int>((product >= 0 ? product + divisor / 2 : product - divisor / 2) / divisor);
}

int EditLineCount(int heightUnits) {
  // In half units, so that the border's 1.5 units stay whole.
  constexpr int kLineHalfUnits = 16;
  constexpr int kBorderHalfUnits = 3;
  return std::max(1, (2 * heightUnits - 2 * kBorderHalfUnits) / kLineHalfUnits);
}

void FitMultiLineEdit(wxTextCtrl& edit, int lines, bool scrollBar) {
  // A multi-line edit is a text view inside a scrolled window.
  GtkWidget* scrolled = edit.GetHandle();
  if (scrolled == nullptr || !GTK_IS_SCROLLED_WINDOW(scrolled)) return;
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(scrolled));
  if (view == nullptr || !GTK_IS_TEXT_VIEW(view)) return;
  GtkPolicyType across = GTK_POLICY_NEVER, down = GTK_POLICY_NEVER;
  gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(scrolled), &across, &down);
  // The external policy scrolls without a bar and without asking for the text's height.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled),
                                 across == GTK_POLICY_NEVER ? GTK_POLICY_NEVER : GTK_POLICY_EXTERNAL,
                                 scrollBar ? GTK_POLICY_AUTOMATIC : GTK_POLICY_EXTERNAL);
  gtk_text_view_set_pixels_above_lines(GTK_TEXT_VIEW(view), 0);
  gtk_text_view_set_pixels_below_lines(GTK_TEXT_VIEW(view), 0);
  gtk_text_view_set_pixels_inside_wrap(GTK_TEXT_VIEW(view), 0);
  const int room = edit.GetSize().y - VerticalChrome(scrolled) - VerticalChrome(view) -
                   gtk_text_view_get_top_margin(GTK_TEXT_VIEW(view)) -
                   gtk_text_view_get_bottom_margin(GTK_TEXT_VIEW(view));
  wxFont font = LatinFirst(edit.GetFont());
  double points = font.GetFractionalPointSize();
  while (points - kEditPointStep >= kSmallestEditPoints && lines * LineHeight(view, font) > room) {
    points -= kEditPointStep;
    font.SetFractionalPointSize(points);
  }
  edit.SetFont(font);
}

void ApplyCompactControlStyle(wxWindow* dialog) {
  if (dialog == nullptr || dialog->GetHandle() == nullptr) return;
  static const bool installed = [] {
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr) return false;
    GtkCssProvider* provider = gtk_css_provider_new();
    if (!gtk_css_provider_load_from_data(provider, kCompactCss, -1, nullptr)) {
      g_object_unref(provider);
      return false;
    }
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);  // the screen keeps it
    return true;
  }();
  if (!installed) return;
  gtk_style_context_add_class(gtk_widget_get_style_context(dialog->GetHandle()), kStyleClass);
}

std::string OpenDisplay(int argc, char** argv) {
  const char* name = DisplayArgument(argc, argv);
  if (GdkDisplay* display = gdk_display_open(name)) {
    gdk_display_close(display);
    return {};
  }
  if (name == nullptr || *name == '\0') name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || *name == '\0') name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return "cannot open display: no display is set (DISPLAY is empty)";
  return std::string("cannot open display ") + name;
}

void SetIconSource(IconSource source) { Icons() = std::move(source); }

wxIconBundle IconsForResource(int resource) {
  wxIconBundle icons;
  const char* const* xpm = Icons() ? Icons()(resource) : nullptr;
  if (xpm == nullptr) return icons;
  const wxImage large = wxBitmap(xpm).ConvertToImage();
  wxIcon big;
  big.CopyFromBitmap(wxBitmap(large));
  icons.AddIcon(big);
  wxIcon small;
  small.CopyFromBitmap(wxBitmap(large.Scale(16, 16, wxIMAGE_QUALITY_HIGH)));
  icons.AddIcon(small);
  return icons;
}

}  // namespace ui
