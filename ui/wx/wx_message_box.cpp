// The message box: the exclamation icon, the text, an OK button, the application's name as
// caption, never cut short by a box too narrow for it. The text is the system's own, shown
// as it stands: "\r\n" and "\n" each end a line, a line too long for the box (hex dumps of
// card memory) wraps inside it, at a space where there is one and between any two
// characters otherwise, and the operator can select and copy the text.
#include <gtk/gtk.h>

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>
#include <string>

#include "platform/gbk.h"
#include "ui/wx/wx_host.h"

namespace ui {
namespace {

// Widest text line, in characters of the digit 0: a 64-digit row of a hex dump.
constexpr int kTextWidthDigits = 64;
// The box takes at most this share of the screen's width and height.
constexpr int kScreenShareNumerator = 3;
constexpr int kScreenShareDenominator = 4;
// The window manager writes the caption into the title bar beside the window's icon and
// its buttons (minimise, maximise, close), each about as wide as the bar is high, and cuts
// it short where the box is narrower than that.
constexpr int kTitleBarItems = 4;
constexpr int kTitleBarPadding = 8;  // pixels of the bar above and below the caption together

// The least width of a box whose caption is `caption`. Title bars write in a bold face, at
// most the size of the desktop's own font.
int CaptionWidth(const wxWindow& box, const wxString& caption) {
  const wxFont bold = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
  int width = 0, height = 0;
  box.GetTextExtent(caption, &width, &height, nullptr, nullptr, &bold);
  return width + kTitleBarItems * (height + kTitleBarPadding);
}

// "\r\n" is one line break, as is a "\r" or "\n" of its own.
std::string WithLineBreaks(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r') {
      out += '\n';
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

class MessageBox final : public wxDialog {
 public:
  MessageBox(wxWindow* parent, std::string_view gbk) {
    const wxString caption = wxTheApp != nullptr ? wxTheApp->GetAppName() : wxString("readerdemo");
    Create(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    const int display = parent != nullptr ? wxDisplay::GetFromWindow(parent) : wxNOT_FOUND;
    const wxRect screen = wxDisplay(static_cast<unsigned>(std::max(display, 0))).GetClientArea();

    auto* icon = new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_WARNING, wxART_MESSAGE_BOX));
    auto* text = new wxStaticText(this, wxID_ANY, wxString());
    GtkLabel* label = GTK_LABEL(text->GetHandle());
    const std::string shown = WithLineBreaks(platform::FromGbk(gbk));
    // Set on the label itself: no mnemonics, no markup, every character as it stands.
    gtk_label_set_text(label, shown.c_str());
    gtk_label_set_line_wrap(label, TRUE);
    gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
    // A line broken inside a word shows no hyphen that is not in the text.
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    gtk_label_set_attributes(label, attributes);
    pango_attr_list_unref(attributes);
    gtk_label_set_selectable(label, TRUE);
    gtk_label_set_xalign(label, 0.0f);
    gtk_label_set_yalign(label, 0.0f);
    text->SetMinSize(TextSize(text, shown, screen));

    ok_ = new wxButton(this, wxID_OK);
    ok_->SetDefault();
    SetAffirmativeId(wxID_OK);
    SetEscapeId(wxID_OK);

    auto* body = new wxBoxSizer(wxHORIZONTAL);
    body->Add(icon, 0, wxALIGN_TOP | wxRIGHT, FromDIP(12));
    body->Add(text, 1, wxEXPAND);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(body, 1, wxEXPAND | wxALL, FromDIP(12));
    all->Add(ok_, 0, wxALIGN_CENTRE | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(12));
    all->SetMinSize(wxSize(std::min(CaptionWidth(*this, caption), screen.width), -1));
    SetSizerAndFit(all);
    if (parent != nullptr)
      CentreOnParent();
    else
      Centre();
    // The OK button has the focus, so that the text is not selected on showing and Return
    // closes the box.
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent&) { ok_->SetFocus(); });
  }

 private:
  // The label's size: the widest line up to the text width, wrapped lines below one another.
  static wxSize TextSize(wxStaticText* text, const std::string& shown, const wxRect& screen) {
    const int widest = std::min(text->GetTextExtent(wxString('0', kTextWidthDigits)).x,
                                screen.width * kScreenShareNumerator / kScreenShareDenominator);
    GtkWidget* widget = text->GetHandle();
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, shown.c_str());
    int natural = 0;
    pango_layout_get_pixel_size(layout, &natural, nullptr);
    g_object_unref(layout);
    const int width = std::clamp(natural, 1, widest);
    int minimum = 0, height = 0;
    gtk_widget_get_preferred_height_for_width(widget, width, &minimum, &height);
    return wxSize(width, height);
  }

  wxButton* ok_ = nullptr;
};

}  // namespace

void ShowWxMessageBox(wxWindow* parent, std::string_view gbk) {
  MessageBox box(parent, gbk);
  box.ShowModal();
}

}  // namespace ui
