#include "ui/wx/wx_look.h"

#include <dlfcn.h>

#include <wx/bitmap.h>
#include <wx/fontenum.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/window.h>

#include "resources/icon_135.xpm"
#include "resources/templates.h"

namespace ui {
namespace {

// Faces that render Chinese, best first.
constexpr const char* kCjkFaces[] = {"Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei",
                                     "Droid Sans Fallback"};

// The CJK faces are taller and wider than the Windows dialog font at the same point size;
// this scale keeps the dialog's pixel size and its captions in proportion.
constexpr double kPointScale = 0.9;

// The few GTK calls the compact style needs, looked up in the toolkit wx already loaded.
struct Gtk {
  using GetDefaultScreen = void* (*)();
  using NewProvider = void* (*)();
  using LoadFromData = int (*)(void*, const char*, long, void**);
  using AddProviderForScreen = void (*)(void*, void*, unsigned);
  using GetStyleContext = void* (*)(void*);
  using AddClass = void (*)(void*, const char*);

  GetDefaultScreen getDefaultScreen = nullptr;
  NewProvider newProvider = nullptr;
  LoadFromData loadFromData = nullptr;
  AddProviderForScreen addProviderForScreen = nullptr;
  GetStyleContext getStyleContext = nullptr;
  AddClass addClass = nullptr;

  Gtk() {
    getDefaultScreen = reinterpret_cast<GetDefaultScreen>(dlsym(RTLD_DEFAULT, "gdk_screen_get_default"));
    newProvider = reinterpret_cast<NewProvider>(dlsym(RTLD_DEFAULT, "gtk_css_provider_new"));
    loadFromData = reinterpret_cast<LoadFromData>(dlsym(RTLD_DEFAULT, "gtk_css_provider_load_from_data"));
    addProviderForScreen = reinterpret_cast<AddProviderForScreen>(
        dlsym(RTLD_DEFAULT, "gtk_style_context_add_provider_for_screen"));
    getStyleContext = reinterpret_cast<GetStyleContext>(dlsym(RTLD_DEFAULT, "gtk_widget_get_style_context"));
    addClass = reinterpret_cast<AddClass>(dlsym(RTLD_DEFAULT, "gtk_style_context_add_class"));
  }
  bool Ok() const {
    return getDefaultScreen && newProvider && loadFromData && addProviderForScreen && getStyleContext && addClass;
  }
};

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

constexpr unsigned kPriorityApplication = 600;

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
  static const Gtk gtk;
  if (!gtk.Ok() || dialog == nullptr || dialog->GetHandle() == nullptr) return;
  static const bool installed = [] {
    void* screen = gtk.getDefaultScreen();
    if (screen == nullptr) return false;
    void* provider = gtk.newProvider();
    if (provider == nullptr || !gtk.loadFromData(provider, kCompactCss, -1, nullptr)) return false;
    gtk.addProviderForScreen(screen, provider, kPriorityApplication);
    return true;  // the provider lives as long as the screen
  }();
  if (!installed) return;
  if (void* context = gtk.getStyleContext(dialog->GetHandle())) gtk.addClass(context, kStyleClass);
}

wxIconBundle IconsForResource(int resource) {
  wxIconBundle icons;
  if (resource != resources::kIdMainIcon) return icons;
  const wxImage large = wxBitmap(icon_135_xpm).ConvertToImage();
  wxIcon big;
  big.CopyFromBitmap(wxBitmap(large));
  icons.AddIcon(big);
  wxIcon small;
  small.CopyFromBitmap(wxBitmap(large.Scale(16, 16, wxIMAGE_QUALITY_HIGH)));
  icons.AddIcon(small);
  return icons;
}

}  // namespace ui
