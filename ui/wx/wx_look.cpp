#include "ui/wx/wx_look.h"

#include <gtk/gtk.h>

#include <wx/bitmap.h>
#include <wx/fontenum.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/window.h>

#include <utility>

namespace ui {
namespace {

// Faces that render Chinese, best first.
constexpr const char* kCjkFaces[] = {"Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei",
                                     "Droid Sans Fallback"};

// The CJK faces are taller and wider than the Windows dialog font at the same point size;
// this scale keeps the dialog's pixel size and its captions in proportion.
constexpr double kPointScale = 0.9;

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
  font.SetFractionalPointSize(points * kPointScale);
  return font;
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
