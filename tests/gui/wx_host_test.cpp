// The wx host against a small template of every control kind, on a real (virtual) display:
// layout in dialog units, texts in GBK, combo items, enabling, keys, close, limits, nesting.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/gbk.h"
#include "ui/dialog.h"
#include "ui/wx/wx_host.h"
#include "ui/wx/wx_look.h"

namespace {

using K = ui::ControlKind;

constexpr int kName = 100;
constexpr int kNotes = 101;   // multi-line, takes Return
constexpr int kChoice = 102;
constexpr int kPhoto = 103;
constexpr int kNoTab = 105;   // push button that is not a tab stop
constexpr int kRead = 106;
constexpr int kRule = 107;    // label whose caption is far wider than its rectangle

const ui::DialogTemplate& ProbeTemplate() {
  static const ui::DialogTemplate t{
      900,
      "测试对话框",
      220,
      130,
      "MS Shell Dlg",
      9,
      {
          {kRead, K::PushButton, "读取", 10, 10, 50, 14, ui::kTabStop},
          {ui::kNoId, K::Label, "名称:", 70, 12, 30, 8, 0},
          {kName, K::Edit, "", 100, 10, 60, 14, ui::kTabStop | ui::kBorder | ui::kAutoHScroll},
          {kNotes, K::Edit, "", 10, 30, 150, 30, ui::kTabStop | ui::kBorder | ui::kMultiLine | ui::kWantReturn},
          {kChoice, K::ComboBox, "", 10, 66, 60, 60, ui::kTabStop},
          {ui::kNoId, K::GroupBox, "照片", 165, 5, 50, 70, 0},
          {kPhoto, K::Frame, "", 170, 15, 40, 50, 0},
          {ui::kNoId, K::Label, "照片", 180, 35, 20, 8, 0},
          {kNoTab, K::PushButton, "无", 80, 66, 40, 14, 0},
          {kRule, K::Label, std::string(90, '-'), 10, 90, 60, 8, 0},
          {ui::kIdOk, K::PushButton, "确定", 110, 110, 50, 14, ui::kTabStop | ui::kDefaultButton},
          {ui::kIdCancel, K::PushButton, "取消", 165, 110, 50, 14, ui::kTabStop},
      },
      {{kChoice, {"甲", "乙", "丙"}}},
  };
  return t;
}

// A dialog whose behaviour each test scripts: `init` runs during initialisation, `shown`
// once the window runs modally. Commands and close requests are recorded.
class Probe : public ui::Dialog {
 public:
  Probe() : ui::Dialog(ProbeTemplate()) {}

  std::function<void(Probe&)> init;
  std::function<void(Probe&)> shown;
  std::function<bool(ui::Key)> filter = [](ui::Key) { return false; };
  std::vector<int> commands;
  int closes = 0;

  ui::Host& H() { return host(); }
  wxDialog& W() { return *dynamic_cast<wxDialog*>(&host()); }
  template <typename T>
  T* Get(int id) {
    return wxDynamicCast(W().FindWindow(id), T);
  }

  bool OnInitDialog() override {
    ui::Dialog::OnInitDialog();
    if (init) init(*this);
    if (shown) W().CallAfter([this] { shown(*this); });
    return true;
  }
  void OnCommand(int id) override {
    commands.push_back(id);
    ui::Dialog::OnCommand(id);
  }
  bool PreTranslateKey(ui::Key key) override { return filter(key); }
  void OnClose() override {
    ++closes;
    ui::Dialog::OnClose();
  }
};

void PressKey(Probe& p, int keyCode) {
  wxKeyEvent key(wxEVT_CHAR_HOOK);
  key.m_keyCode = keyCode;
  key.SetEventObject(&p.W());
  p.W().ProcessWindowEvent(key);
}

TEST(WxHost, ControlsSitWhereTheTemplatePutsThemInTemplateOrder) {
  Probe p;
  bool showed = false;
  p.init = [&](Probe& d) {
    wxDialog& w = d.W();
    d.W().Bind(wxEVT_SHOW, [&](wxShowEvent&) { showed = true; });
    EXPECT_EQ(w.GetTitle().utf8_string(), "测试对话框");
    const ui::DialogUnits units(w);
    EXPECT_EQ(w.GetClientSize(), units.ToPixels(wxSize(220, 130)));
    for (const ui::ControlTemplate& c : ProbeTemplate().controls) {
      if (c.id == ui::kNoId || c.kind == K::Frame) continue;
      SCOPED_TRACE(c.id);
      wxWindow* control = w.FindWindow(c.id);
      ASSERT_NE(control, nullptr);
      EXPECT_EQ(control->GetPosition(), units.ToPixels(wxPoint(c.x, c.y)));
      const wxSize size = units.ToPixels(wxSize(c.w, c.h));
      EXPECT_EQ(control->GetSize().x, size.x);
      // The combo box's template height is that of its open list; a label is at least one
      // line of its font high.
      if (c.kind == K::Label) {
        EXPECT_GE(control->GetSize().y, size.y);
      } else if (c.kind != K::ComboBox) {
        EXPECT_EQ(control->GetSize().y, size.y);
      }
    }
    // Children in template order (that is the tab order); the frame is no window.
    std::vector<int> ids;
    for (wxWindow* child : w.GetChildren())
      if (child->GetId() > 0) ids.push_back(child->GetId());
    EXPECT_EQ(ids, (std::vector<int>{kRead, kName, kNotes, kChoice, kNoTab, kRule, ui::kIdOk, ui::kIdCancel}));
    EXPECT_FALSE(w.FindWindow(kNoTab)->AcceptsFocusFromKeyboard());
    EXPECT_TRUE(w.FindWindow(kRead)->AcceptsFocusFromKeyboard());
    // A dialog that ends during initialisation is never shown.
    d.H().EndDialog(7);
  };
  EXPECT_EQ(ui::RunWxDialog(p, nullptr), 7);
  EXPECT_FALSE(showed);
  EXPECT_FALSE(p.IsAttached());
}

TEST(WxHost, DialogUnitsFollowTheFontAndLabelsAreClippedToTheirRectangles) {
  Probe p;
  p.shown = [](Probe& d) {
    wxDialog& w = d.W();
    // A dialog unit down is an eighth of the 9-point font's em: about 1.5 pixels.
    const double down = w.GetClientSize().y / 130.0;
    EXPECT_GE(down, 1.4);
    EXPECT_LE(down, 1.75);
    // A dialog unit across is a quarter of the font's average letter width.
    const double across = w.GetClientSize().x / 220.0;
    const double letter = w.GetTextExtent("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").x / 52.0;
    EXPECT_NEAR(across, letter / 4, 0.15);
    // The rule keeps the width of its rectangle: what runs past it is not drawn.
    for (int i = 0; i < 10; ++i) wxTheApp->Yield(true);
    wxWindow* rule = w.FindWindow(kRule);
    EXPECT_EQ(rule->GetSize().x, ui::DialogUnits(w).ToPixels(wxSize(60, 8)).x);
    GtkAllocation clip{};
    gtk_widget_get_clip(rule->GetHandle(), &clip);
    EXPECT_LE(clip.width, rule->GetSize().x);
    EXPECT_GT(rule->GetTextExtent(wxString('-', 90)).x, rule->GetSize().x);  // the caption is wider
    d.H().EndDialog(1);
  };
  ui::RunWxDialog(p, nullptr);
}

// The colour on screen at a point of the dialog's client area.
std::string ScreenColour(wxDialog& w, wxPoint at) {
  // The toolkit paints on its frame clock: give it a few frames.
  for (int i = 0; i < 10; ++i) {
    wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
  gdk_display_sync(gdk_display_get_default());
  const wxPoint p = w.ClientToScreen(at);
  GdkPixbuf* pixel = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), p.x, p.y, 1, 1);
  if (pixel == nullptr) return "unreadable";
  const guchar* rgb = gdk_pixbuf_get_pixels(pixel);
  const std::string colour = wxColour(rgb[0], rgb[1], rgb[2]).GetAsString(wxC2S_HTML_SYNTAX).utf8_string();
  g_object_unref(pixel);
  return colour;
}

TEST(WxHost, APictureFillsItsFrameOverTheLabelUntilTheFrameIsHidden) {
  const std::string file = testing::TempDir() + "wx_host_portrait.bmp";
  wxImage red(4, 4);
  red.SetRGB(wxRect(0, 0, 4, 4), 255, 0, 0);
  ASSERT_TRUE(red.SaveFile(wxString::FromUTF8(file), wxBITMAP_TYPE_BMP));
  Probe p;
  p.shown = [&](Probe& d) {
    wxDialog& w = d.W();
    const wxRect frame(ui::DialogUnits(w).ToPixels(wxPoint(170, 15)), ui::DialogUnits(w).ToPixels(wxSize(40, 50)));
    wxWindow* label = nullptr;
    for (wxWindow* child : w.GetChildren())
      if (child->GetLabel().utf8_string() == "照片") label = child;
    ASSERT_NE(label, nullptr);
    const wxPoint onLabel = label->GetRect().GetTopLeft() + wxPoint(2, label->GetSize().y / 2);
    EXPECT_TRUE(label->IsShown());
    EXPECT_EQ(ScreenColour(w, frame.GetTopLeft()), "#000000");  // the bare frame

    d.H().DrawImageStretched(kPhoto, file);
    EXPECT_FALSE(label->IsShown());
    for (const wxPoint at : {onLabel, frame.GetTopLeft() + wxPoint(1, 1), frame.GetBottomRight() - wxPoint(1, 1)})
      EXPECT_EQ(ScreenColour(w, at), "#FF0000") << at.x << "," << at.y;
    // A repaint of the window keeps the picture.
    w.Refresh();
    w.Update();
    EXPECT_EQ(ScreenColour(w, onLabel), "#FF0000");

    // Hiding the frame erases the picture; the label is back.
    d.H().Show(kPhoto, false);
    d.H().Show(kPhoto, true);
    EXPECT_TRUE(label->IsShown());
    EXPECT_NE(ScreenColour(w, frame.GetTopLeft() + wxPoint(1, 1)), "#FF0000");
    EXPECT_EQ(ScreenColour(w, frame.GetTopLeft()), "#000000");
    d.H().EndDialog(1);
  };
  ui::RunWxDialog(p, nullptr);
  std::remove(file.c_str());
}

TEST(WxHost, TextsCrossTheHostInGbk) {
  Probe p;
  p.init = [](Probe& d) {
    ui::Host& h = d.H();
    h.SetText(kName, G("张三"));
    EXPECT_EQ(h.GetText(kName), G("张三"));
    EXPECT_EQ(d.Get<wxTextCtrl>(kName)->GetValue().utf8_string(), "张三");
    h.SetText(kRead, G("关闭设备"));
    EXPECT_EQ(d.Get<wxButton>(kRead)->GetLabel().utf8_string(), "关闭设备");
    EXPECT_EQ(h.GetText(kRead), G("关闭设备"));
    h.SetText(kNotes, G("第一行\r\n第二行"));
    EXPECT_EQ(h.GetText(kNotes), G("第一行\r\n第二行"));
    // Bytes that are not GBK become a replacement character, never a failure.
    h.SetText(kName, std::string("\x81", 1));
    EXPECT_FALSE(d.Get<wxTextCtrl>(kName)->GetValue().empty());
    d.H().EndDialog(1);
  };
  ui::RunWxDialog(p, nullptr);
}

TEST(WxHost, MultiLineEditsHandTheDialogCrLfLineEnds) {
  Probe p;
  p.shown = [](Probe& d) {
    ui::Host& h = d.H();
    wxTextCtrl* notes = d.Get<wxTextCtrl>(kNotes);
    // What the operator types: the toolkit's own line break.
    notes->SetInsertionPointEnd();
    notes->WriteText(wxString::FromUTF8("AB\nCD\n"));
    EXPECT_EQ(h.GetText(kNotes), "AB\r\nCD\r\n");
    // Text the dialog sets shows its "\r\n" as one line break, and reads back the same.
    h.SetText(kNotes, G("第一行\r\n第二行"));
    EXPECT_EQ(notes->GetValue().utf8_string(), "第一行\n第二行");
    EXPECT_EQ(notes->GetNumberOfLines(), 2);
    EXPECT_EQ(h.GetText(kNotes), G("第一行\r\n第二行"));
    // A single-line edit is left as it is.
    h.SetText(kName, "a\r\nb");
    EXPECT_EQ(h.GetText(kName), "a\r\nb");
    d.H().EndDialog(1);
  };
  ui::RunWxDialog(p, nullptr);
}

TEST(WxHost, ComboItemsComeFromTheTemplateAndSelectionFollowsTheHost) {
  Probe p;
  p.init = [](Probe& d) {
    ui::Host& h = d.H();
    wxComboBox* combo = d.Get<wxComboBox>(kChoice);
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->GetCount(), 3u);
    EXPECT_EQ(combo->GetString(2).utf8_string(), "丙");
    EXPECT_EQ(h.ComboSelection(kChoice), -1);
    h.SelectComboItem(kChoice, 1);
    EXPECT_EQ(h.ComboSelection(kChoice), 1);
    EXPECT_EQ(h.GetText(kChoice), G("乙"));
    h.SelectComboItem(kChoice, 3);
    EXPECT_EQ(h.ComboSelection(kChoice), -1);
    EXPECT_EQ(h.GetText(kChoice), "");
    d.H().EndDialog(1);
  };
  ui::RunWxDialog(p, nullptr);
}

TEST(WxHost, EnableAndShowReachTheControls) {
  Probe p;
  p.init = [](Probe& d) {
    ui::Host& h = d.H();
    h.Enable(kRead, false);
    EXPECT_FALSE(h.IsEnabled(kRead));
    EXPECT_FALSE(d.W().FindWindow(kRead)->IsThisEnabled());
    h.Enable(kRead, true);
    EXPECT_TRUE(h.IsEnabled(kRead));
    h.Show(kName, false);
    EXPECT_FALSE(d.W().FindWindow(kName)->IsShown());
    h.Show(kName, true);
    EXPECT_TRUE(d.W().FindWindow(kName)->IsShown());
    h.Enable(kPhoto, false);
    EXPECT_FALSE(h.IsEnabled(kPhoto));
    h.Show(kPhoto, false);
    h.Show(kPhoto, true);
    // Unknown identifiers are ignored.
    h.Enable(4242, false);
    EXPECT_FALSE(h.IsEnabled(4242));
    d.H().EndDialog(1);
  };
  ui::RunWxDialog(p, nullptr);
}

TEST(WxHost, ButtonsAndTheCloseCommandReachTheDialog) {
  Probe p;
  p.shown = [](Probe& d) {
    EXPECT_TRUE(d.W().IsModal());
    wxButton* read = d.Get<wxButton>(kRead);
    wxCommandEvent click(wxEVT_BUTTON, kRead);
    click.SetEventObject(read);
    read->ProcessWindowEvent(click);
    d.W().Close();
  };
  // The base dialog takes its close command as Cancel.
  EXPECT_EQ(ui::RunWxDialog(p, nullptr), ui::kIdCancel);
  EXPECT_EQ(p.commands, (std::vector<int>{kRead, ui::kIdCancel}));
  EXPECT_EQ(p.closes, 1);
}

TEST(WxHost, ReturnAndEscapeAreFilteredFirstThenTakenAsOkAndCancel) {
  struct Case {
    const char* name;
    bool swallow;
    int focus;  // 0: no particular control
    int key;
    std::vector<int> commands;
  };
  const std::vector<Case> cases = {
      {"swallowed Return", true, kRead, WXK_RETURN, {}},
      {"swallowed Escape", true, 0, WXK_ESCAPE, {}},
      {"Escape is Cancel", false, 0, WXK_ESCAPE, {ui::kIdCancel}},
      {"Return in an edit is the default button", false, kName, WXK_RETURN, {ui::kIdOk}},
      {"keypad Enter too", false, kName, WXK_NUMPAD_ENTER, {ui::kIdOk}},
      {"Return presses the focused button", false, kRead, WXK_RETURN, {kRead}},
      {"Return is a line break where wanted", false, kNotes, WXK_RETURN, {}},
      {"other keys pass", false, kName, 'A', {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe p;
    p.filter = [&](ui::Key) { return c.swallow; };
    p.shown = [&](Probe& d) {
      if (c.focus != 0) {
        d.W().FindWindow(c.focus)->SetFocus();
        wxYield();
        ASSERT_EQ(wxWindow::FindFocus(), d.W().FindWindow(c.focus)) << "the display gave no focus";
      }
      PressKey(d, c.key);
      if (d.W().IsModal()) d.H().EndDialog(99);
    };
    ui::RunWxDialog(p, nullptr);
    EXPECT_EQ(p.commands, c.commands);
  }
}

TEST(WxHost, ALimitHoldsTheOperatorButNotTheProgram) {
  Probe p;
  p.shown = [](Probe& d) {
    ui::Host& h = d.H();
    wxTextCtrl* name = d.Get<wxTextCtrl>(kName);
    h.LimitText(kName, 3);
    name->SetInsertionPointEnd();
    name->WriteText(wxString::FromUTF8("中文"));
    EXPECT_EQ(h.GetText(kName), G("中文"));
    name->WriteText(wxString::FromUTF8("字x"));  // four characters would exceed the limit: refused
    EXPECT_EQ(h.GetText(kName), G("中文"));
    name->WriteText(wxString::FromUTF8("字"));
    EXPECT_EQ(h.GetText(kName), G("中文字"));
    h.SetText(kName, "123456");
    EXPECT_EQ(h.GetText(kName), "123456");
    d.H().EndDialog(1);
  };
  ui::RunWxDialog(p, nullptr);
}

TEST(WxHost, ChildDialogsRunModallyOverTheirParent) {
  Probe parent;
  Probe child;
  int result = 0;
  child.shown = [&](Probe& d) {
    EXPECT_EQ(d.W().GetParent(), &parent.W());
    EXPECT_TRUE(d.W().IsModal());
    d.H().EndDialog(5);
  };
  parent.shown = [&](Probe& d) {
    result = d.H().RunModal(child);
    d.H().EndDialog(1);
  };
  EXPECT_EQ(ui::RunWxDialog(parent, nullptr), 1);
  EXPECT_EQ(result, 5);
  EXPECT_FALSE(child.IsAttached());
}

// ---- message boxes --------------------------------------------------------------------

// What a shown message box holds: its caption, the texts of its labels (in order), the
// labels' widgets, and whether it has an icon and an OK button.
struct ShownBox {
  std::string caption;
  std::vector<std::string> texts;
  std::vector<GtkWidget*> labels;
  wxRect rect;
  bool icon = false;
  wxWindow* ok = nullptr;
};

// Shows the message box for `gbk`, runs `inspect` once it is on screen, and closes it.
void WithMessageBox(std::string_view gbk, const std::function<void(wxDialog&, const ShownBox&)>& inspect) {
  bool seen = false;
  wxTheApp->CallAfter([&] {
    for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
    for (wxWindow* w : wxTopLevelWindows) {
      auto* box = dynamic_cast<wxDialog*>(w);
      if (box == nullptr || !box->IsModal()) continue;
      seen = true;
      // On a busy machine the window manager may place the box only later: wait until it is
      // on screen and its rectangle has stayed the same for 50 ms (at most 5 s).
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      wxRect settled;
      while (std::chrono::steady_clock::now() < end) {
        wxMilliSleep(50);
        wxTheApp->Yield(true);
        const wxRect now = box->GetScreenRect();
        if (box->IsShownOnScreen() && now == settled) break;
        settled = now;
      }
      ShownBox shown;
      shown.caption = box->GetTitle().utf8_string();
      shown.rect = box->GetScreenRect();
      std::function<void(wxWindow*)> walk = [&](wxWindow* parent) {
        for (wxWindow* child : parent->GetChildren()) {
          if (auto* label = dynamic_cast<wxStaticText*>(child)) {
            shown.labels.push_back(label->GetHandle());
            shown.texts.push_back(gtk_label_get_text(GTK_LABEL(label->GetHandle())));
          }
          if (dynamic_cast<wxStaticBitmap*>(child) != nullptr) shown.icon = true;
          if (child->GetId() == wxID_OK) shown.ok = child;
          walk(child);
        }
      };
      walk(box);
      inspect(*box, shown);
      box->EndModal(wxID_OK);
      return;
    }
  });
  ui::ShowWxMessageBox(nullptr, gbk);
  EXPECT_TRUE(seen) << "no modal message box";
}

TEST(WxMessageBox, LineBreaksAsTheTextsMeanThemAndTextsUnchanged) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"发卡地区：厦门市\r\n地区编码：3502", "发卡地区：厦门市\n地区编码：3502"},
      {"卡 类 型：社保卡\n卡  号  为：D156\n警告信息：", "卡 类 型：社保卡\n卡  号  为：D156\n警告信息："},
      {"姓\t名：陈模拟  ", "姓\t名：陈模拟  "},
      {"https://example.org/?a=1&b=_2", "https://example.org/?a=1&b=_2"},
  };
  for (const auto& [text, shownText] : cases) {
    SCOPED_TRACE(text);
    WithMessageBox(G(text), [&](wxDialog&, const ShownBox& box) {
      EXPECT_EQ(box.caption, wxTheApp->GetAppName().utf8_string());
      EXPECT_TRUE(box.icon);
      ASSERT_NE(box.ok, nullptr);
      EXPECT_EQ(wxWindow::FindFocus(), box.ok);
      ASSERT_EQ(box.texts, std::vector<std::string>{shownText});
    });
  }
}

TEST(WxMessageBox, LongLinesWrapWithinTheScreenAndStaySelectable) {
  const wxRect screen = wxDisplay(0u).GetClientArea();
  for (const std::string& text : {std::string(2048, 'F'), std::string(512, 'A') + "\r\n" + std::string(300, 'B')}) {
    SCOPED_TRACE(text.size());
    WithMessageBox(text, [&](wxDialog&, const ShownBox& box) {
      ASSERT_EQ(box.labels.size(), 1u);
      GtkLabel* label = GTK_LABEL(box.labels[0]);
      EXPECT_TRUE(gtk_label_get_selectable(label));
      EXPECT_LE(box.rect.width, screen.width * 3 / 4);
      EXPECT_TRUE(screen.Contains(box.rect)) << box.rect.x << "," << box.rect.y << " " << box.rect.width << "x"
                                             << box.rect.height;
      // Every line of the wrapped text lies within the label.
      int width = 0, height = 0;
      PangoLayout* layout = gtk_label_get_layout(label);
      pango_layout_get_pixel_size(layout, &width, &height);
      EXPECT_GT(pango_layout_get_line_count(layout), 10);
      EXPECT_LE(width, gtk_widget_get_allocated_width(box.labels[0]));
      EXPECT_LE(height, gtk_widget_get_allocated_height(box.labels[0]));
    });
  }
}

// The window manager writes the caption into the title bar beside the window's icon and
// its buttons (here four of them, about as wide as the bar is high); a box narrower than
// that shows its caption cut short.
TEST(WxMessageBox, AShortTextsBoxIsWideEnoughForItsCaption) {
  WithMessageBox(G("写卡成功!"), [&](wxDialog& box, const ShownBox& shown) {
    GdkWindow* window = gtk_widget_get_window(box.GetHandle());
    ASSERT_NE(window, nullptr);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(window, &frame);
    int x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    const int titleBar = y - frame.y;
    ASSERT_GT(titleBar, 0) << "the window manager drew no title bar";
    // Title bars write in a bold face, at most the size of the desktop's own font.
    const wxFont bold = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
    int captionWidth = 0;
    box.GetTextExtent(wxString::FromUTF8(shown.caption), &captionWidth, nullptr, nullptr, nullptr, &bold);
    EXPECT_GE(frame.width, captionWidth + 4 * titleBar) << "caption " << captionWidth << ", bar " << titleBar;
  });
}

}  // namespace
