#include "ui/wx/wx_host.h"

#include <gtk/gtk.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/fontenum.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gbk.h"
#include "ui/wx/wx_look.h"

namespace ui {
namespace {

wxString ToWx(std::string_view gbk) { return wxString::FromUTF8(platform::FromGbk(gbk)); }
std::string FromWx(const wxString& text) { return platform::ToGbk(std::string(text.utf8_str())); }

std::size_t CharCount(const wxString& text) { return text.length(); }

// A multi-line edit of the toolkit breaks lines with "\n"; the dialogs read and write "\r\n",
// the line end of the edits the templates were made for (typed text reaches a card as 0D 0A).
// Converted here, at the edge, both ways.
wxString ToEditLineEnds(const wxString& text) {
  wxString out(text);
  out.Replace("\r\n", "\n");
  return out;
}
wxString ToDialogLineEnds(const wxString& text) {
  wxString out;
  out.reserve(text.length());
  wxUniChar previous = 0;
  for (const wxUniChar c : text) {
    if (c == '\n' && previous != '\r') out += '\r';
    out += c;
    previous = c;
  }
  return out;
}

// The black frame is painted by the dialog itself. A picture drawn into it fills it inside
// its border and covers the static controls that sit inside it (the caption of an empty
// photo frame), until the frame is hidden.
struct FrameArea {
  wxRect rect;
  bool visible = true;
  bool enabled = true;
  wxString text;
  wxBitmap picture;
  std::vector<wxWindow*> covered;  // static controls inside the frame

  wxRect Inside() const { return wxRect(rect).Deflate(1); }
  void Cover(bool covering) {
    for (wxWindow* w : covered) w->Show(!covering);
  }
};

struct Control {
  const ControlTemplate* source = nullptr;
  wxWindow* window = nullptr;  // null for a frame area
  FrameArea* frame = nullptr;
  int limit = 0;               // edits: most characters the operator may enter, 0 = none
  wxString accepted;           // edits with a limit: the last text within it
};

class WxHost final : public wxDialog, public Host {
 public:
  WxHost(Dialog& dialog, wxWindow* parent) : dialog_(dialog) {
    const DialogTemplate& t = dialog.Template();
    Create(parent, wxID_ANY, wxString::FromUTF8(t.caption), wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    SetFont(DialogFont(t.fontName, t.fontPoints));
    ApplyCompactControlStyle(this);
    units_ = DialogUnits(*this);
    SetClientSize(units_.ToPixels(wxSize(t.width, t.height)));
    frames_.reserve(t.controls.size());
    for (const ControlTemplate& c : t.controls) CreateControl(c);
    for (const auto& frame : frames_)
      for (wxWindow* child : GetChildren())
        if (child->GetId() < 0 && frame->rect.Contains(child->GetRect())) frame->covered.push_back(child);
    for (const auto& [id, items] : t.comboItems) {
      auto* combo = dynamic_cast<wxComboBox*>(Window(id));
      if (combo == nullptr) continue;
      for (const std::string& item : items) combo->Append(wxString::FromUTF8(item));
    }
    if (parent != nullptr)
      CentreOnParent();
    else
      Centre();

    Bind(wxEVT_BUTTON, &WxHost::OnButton, this);
    Bind(wxEVT_CHAR_HOOK, &WxHost::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { dialog_.OnClose(); });
    Bind(wxEVT_PAINT, &WxHost::OnPaint, this);
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent&) {
      if (focusFirst_) FocusFirstTabStop();
    });
    g_signal_connect_after(GetHandle(), "set-focus", G_CALLBACK(&WxHost::OnWindowFocusMoved), this);
    dialog_.Attach(this);
  }

  ~WxHost() override {
    g_signal_handlers_disconnect_by_data(GetHandle(), this);
    dialog_.Attach(nullptr);
  }

  int Run() {
    focusFirst_ = dialog_.OnInitDialog();
    // A dialog that ends during its initialisation is never shown.
    if (ended_) return result_;
    return ShowModal();
  }

  // Host.
  std::string GetText(int id) const override {
    const Control* c = Find(id);
    if (c == nullptr) return {};
    if (c->frame != nullptr) return FromWx(c->frame->text);
    if (auto* text = dynamic_cast<wxTextCtrl*>(c->window))
      return FromWx(IsMultiLine(*c) ? ToDialogLineEnds(text->GetValue()) : text->GetValue());
    if (auto* combo = dynamic_cast<wxComboBox*>(c->window)) return FromWx(combo->GetValue());
    return FromWx(c->window->GetLabel());
  }

  void SetText(int id, std::string_view gbk) override {
    Control* c = Find(id);
    if (c == nullptr) return;
    const wxString value = IsMultiLine(*c) ? ToEditLineEnds(ToWx(gbk)) : ToWx(gbk);
    if (c->frame != nullptr) {
      c->frame->text = value;
    } else if (auto* text = dynamic_cast<wxTextCtrl*>(c->window)) {
      // Text set by the program is not held to the operator's limit.
      c->accepted = value;
      text->ChangeValue(value);
    } else if (auto* combo = dynamic_cast<wxComboBox*>(c->window)) {
      combo->ChangeValue(value);
    } else {
      c->window->SetLabel(value);
    }
  }

  void Enable(int id, bool enable) override {
    Control* c = Find(id);
    if (c == nullptr) return;
    if (c->frame != nullptr)
      c->frame->enabled = enable;
    else
      c->window->Enable(enable);
  }

  bool IsEnabled(int id) const override {
    const Control* c = Find(id);
    if (c == nullptr) return false;
    return c->frame != nullptr ? c->frame->enabled : c->window->IsThisEnabled();
  }

  void Show(int id, bool show) override {
    Control* c = Find(id);
    if (c == nullptr) return;
    if (c->frame != nullptr) {
      // Hiding erases whatever was drawn into the frame.
      c->frame->visible = show;
      c->frame->picture = wxNullBitmap;
      c->frame->Cover(false);
      RefreshRect(c->frame->rect);
    } else {
      c->window->Show(show);
    }
  }

  int ComboSelection(int id) const override {
    const Control* c = Find(id);
    auto* combo = c != nullptr ? dynamic_cast<wxComboBox*>(c->window) : nullptr;
    if (combo == nullptr) return -1;
    const int selection = combo->GetSelection();
    return selection == wxNOT_FOUND ? -1 : selection;
  }

  void SelectComboItem(int id, int index) override {
    Control* c = Find(id);
    auto* combo = c != nullptr ? dynamic_cast<wxComboBox*>(c->window) : nullptr;
    if (combo == nullptr) return;
    if (index >= 0 && static_cast<unsigned>(index) < combo->GetCount()) {
      combo->SetSelection(index);
    } else {
      combo->SetSelection(wxNOT_FOUND);
      combo->ChangeValue(wxString());
    }
  }

  void LimitText(int id, int maxChars) override {
    Control* c = Find(id);
    auto* text = c != nullptr ? dynamic_cast<wxTextCtrl*>(c->window) : nullptr;
    if (text == nullptr) return;
    c->limit = maxChars > 0 ? maxChars : 0;
    c->accepted = text->GetValue();
  }

  void SetIcon(int iconResource) override {
    const wxIconBundle icons = IconsForResource(iconResource);
    if (!icons.IsEmpty()) SetIcons(icons);
  }

  void RepaintNow() override {
    Update();
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI);
  }

  void DrawImageStretched(int id, const std::string& path) override {
    Control* c = Find(id);
    if (c == nullptr) return;
    wxImage image;
    {
      wxLogNull quiet;  // a missing or undecodable file draws nothing and says nothing
      wxString file = wxString::FromUTF8(path);
      if (file.empty() && !path.empty()) file = wxString(path.c_str(), *wxConvFileName);
      if (!wxFileExists(file) || !image.LoadFile(file) || !image.IsOk()) return;
    }
    const wxRect area = c->frame != nullptr ? c->frame->Inside() : c->window->GetRect();
    if (area.width <= 0 || area.height <= 0) return;
    image.Rescale(area.width, area.height, wxIMAGE_QUALITY_NORMAL);
    if (c->frame != nullptr) {
      c->frame->picture = wxBitmap(image);
      c->frame->Cover(true);
      RefreshRect(c->frame->rect);
      RepaintNow();
    } else {
      wxClientDC dc(c->window);
      dc.DrawBitmap(wxBitmap(image), 0, 0);
    }
  }

  void MessageBox(std::string_view gbk) override { ShowWxMessageBox(this, gbk); }

  int RunModal(Dialog& child) override { return RunWxDialog(child, this); }

  void EndDialog(int result) override {
    ended_ = true;
    result_ = result;
    if (IsModal())
      EndModal(result);
  }

 private:
  void CreateControl(const ControlTemplate& c) {
    const wxPoint pos = units_.ToPixels(wxPoint(c.x, c.y));
    wxSize size = units_.ToPixels(wxSize(c.w, c.h));
    const int id = c.id == kNoId ? wxID_ANY : c.id;
    const wxString caption = wxString::FromUTF8(c.caption);
    Control control;
    control.source = &c;
    wxWindow* window = nullptr;
    switch (c.kind) {
      case ControlKind::PushButton: {
        auto* button = new wxButton(this, id, caption, pos, size, wxBU_EXACTFIT);
        if (c.styles & kDefaultButton) button->SetDefault();
        window = button;
        break;
      }
      case ControlKind::Edit: {
        long style = (c.styles & kBorder) ? 0 : wxBORDER_NONE;
        if (c.styles & kMultiLine) {
          style |= wxTE_MULTILINE;
          style |= (c.styles & kAutoHScroll) ? (wxTE_DONTWRAP | wxHSCROLL) : wxTE_BESTWRAP;
          if (c.styles & kVScroll) style |= wxVSCROLL;
        }
        auto* text = new wxTextCtrl(this, id, wxString(), pos, size, style);
        text->Bind(wxEVT_TEXT, &WxHost::OnEditChanged, this);
        window = text;
        break;
      }
      case ControlKind::ComboBox: {
        // The template's height is that of the open list; the closed box is one line high.
        size.y = units_.ToPixels(wxSize(0, kComboHeightDlu)).y;
        long style = wxCB_DROPDOWN;
        if (c.styles & kSorted) style |= wxCB_SORT;
        window = new wxComboBox(this, id, wxString(), pos, size, 0, nullptr, style);
        break;
      }
      case ControlKind::Label: {
        // A caption wider than its rectangle is cut off at its right edge, as the templates
        // expect (the rules of the issuing dialog are longer than the dialog is wide). The
        // rectangle is made one line of the font high where it is lower, so that no line is
        // cut across: the Chinese face needs more height than the template's font did.
        auto* label = new wxStaticText(this, id, caption, pos, size, wxST_NO_AUTORESIZE);
        size.y = std::max(size.y, label->GetCharHeight());
        window = label;
        break;
      }
      case ControlKind::GroupBox:
        window = new wxStaticBox(this, id, caption, pos, size);
        break;
      case ControlKind::Frame: {
        frames_.push_back(std::make_unique<FrameArea>());
        control.frame = frames_.back().get();
        control.frame->rect = wxRect(pos, size);
        control.frame->text = caption;
        break;
      }
    }
    if (window != nullptr) {
      window->SetSize(wxRect(pos, size));
      window->SetMinSize(window->GetSize());
      if ((c.styles & kTabStop) == 0 && window->AcceptsFocusFromKeyboard())
        window->DisableFocusFromKeyboard();
      if (c.styles & kDisabled) window->Disable();
    }
    if (auto* text = dynamic_cast<wxTextCtrl*>(window); text != nullptr && (c.styles & kMultiLine))
      FitMultiLineEdit(*text, EditLineCount(c.h), (c.styles & kVScroll) != 0);
    control.window = window;
    if (c.id != kNoId) controls_[c.id] = control;
  }

  static bool IsMultiLine(const Control& c) {
    return c.source->kind == ControlKind::Edit && (c.source->styles & kMultiLine) != 0;
  }

  Control* Find(int id) {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
  }
  const Control* Find(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
  }
  wxWindow* Window(int id) {
    Control* c = Find(id);
    return c != nullptr ? c->window : nullptr;
  }

  void FocusFirstTabStop() {
    for (const ControlTemplate& c : dialog_.Template().controls) {
      if ((c.styles & kTabStop) == 0 || c.id == kNoId) continue;
      wxWindow* w = Window(c.id);
      if (w != nullptr && w->IsShown() && w->IsEnabled()) {
        w->SetFocus();
        return;
      }
    }
  }

  void OnButton(wxCommandEvent& event) {
    if (Find(event.GetId()) == nullptr) {
      event.Skip();
      return;
    }
    dialog_.OnCommand(event.GetId());
  }

  void OnCharHook(wxKeyEvent& event) {
    const int code = event.GetKeyCode();
    const bool isReturn = code == WXK_RETURN || code == WXK_NUMPAD_ENTER;
    const bool isEscape = code == WXK_ESCAPE;
    if (!isReturn && !isEscape) {
      event.Skip();
      return;
    }
    if (dialog_.PreTranslateKey(isReturn ? Key::Return : Key::Escape)) return;
    if (isEscape) {
      dialog_.OnCommand(kIdCancel);
      return;
    }
    // Return: a multi-line edit that wants it takes a line break; a focused push button
    // is pressed; otherwise the default button (OK unless the template names another).
    wxWindow* focus = FindFocus();
    for (const auto& [id, c] : controls_) {
      if (c.window == nullptr || c.window != focus) continue;
      if (c.source->kind == ControlKind::Edit && (c.source->styles & kMultiLine) &&
          (c.source->styles & kWantReturn)) {
        event.Skip();
        return;
      }
      if (c.source->kind == ControlKind::PushButton) {
        dialog_.OnCommand(id);
        return;
      }
    }
    int defaultId = kIdOk;
    for (const ControlTemplate& c : dialog_.Template().controls)
      if (c.kind == ControlKind::PushButton && (c.styles & kDefaultButton) && c.id != kNoId) defaultId = c.id;
    dialog_.OnCommand(defaultId);
  }

  // An edit with a limit refuses what the operator enters beyond it.
  void OnEditChanged(wxCommandEvent& event) {
    event.Skip();
    Control* c = Find(event.GetId());
    auto* text = c != nullptr ? dynamic_cast<wxTextCtrl*>(c->window) : nullptr;
    if (text == nullptr || c->limit == 0) return;
    const wxString now = text->GetValue();
    if (CharCount(now) <= static_cast<std::size_t>(c->limit)) {
      c->accepted = now;
      return;
    }
    const long point = text->GetInsertionPoint();
    const long removed = static_cast<long>(CharCount(now) - CharCount(c->accepted));
    text->ChangeValue(c->accepted);
    text->SetInsertionPoint(std::max(0L, std::min(point - removed, text->GetLastPosition())));
    wxBell();
  }

  // An edit without the focus shows no selection: what is highlighted is what typing
  // replaces, and typing goes elsewhere. The toolkit keeps it highlighted: an edit selects
  // all of its text when it takes the focus, even for a moment while the window opens and
  // before it is active (then no focus event reaches wx). So whenever the window's focus
  // moves, every other edit's selection is dropped; the caret stays where it was.
  static void OnWindowFocusMoved(GtkWindow*, GtkWidget* focus, gpointer self) {
    static_cast<WxHost*>(self)->HideSelectionsBut(focus);
  }
  void HideSelectionsBut(GtkWidget* focus) {
    for (auto& [id, c] : controls_) {
      auto* edit = dynamic_cast<wxTextEntry*>(c.window);
      if (edit == nullptr) continue;
      GtkWidget* widget = c.window->GetHandle();
      if (focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget))) continue;
      long from = 0, to = 0;
      edit->GetSelection(&from, &to);
      if (from != to) edit->SetInsertionPoint(edit->GetInsertionPoint());
    }
  }

  void OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxRegion& update = GetUpdateRegion();
    for (const auto& frame : frames_) {
      if (!frame->visible || update.Contains(frame->rect) == wxOutRegion) continue;
      dc.SetPen(*wxBLACK_PEN);
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawRectangle(frame->rect);
      if (frame->picture.IsOk()) dc.DrawBitmap(frame->picture, frame->Inside().GetTopLeft());
    }
  }

  static constexpr int kComboHeightDlu = 14;

  Dialog& dialog_;
  DialogUnits units_;  // set once the window exists: measuring needs its font and widget
  std::map<int, Control> controls_;
  std::vector<std::unique_ptr<FrameArea>> frames_;
  bool focusFirst_ = false;
  bool ended_ = false;
  int result_ = 0;
};

}  // namespace

int RunWxDialog(Dialog& dialog, wxWindow* parent) {
  WxHost host(dialog, parent);
  return host.Run();
}

}  // namespace ui
