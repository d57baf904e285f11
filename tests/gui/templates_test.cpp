// The application's four dialog templates as the wx host lays them out on a 1366x768
// display: the main dialog fits the screen with a panel beside it, and every caption fits
// its rectangle (only the rules of the issuing dialog are meant to run past theirs).
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/display.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "resources/templates.h"
#include "ui/dialog.h"
#include "ui/wx/wx_host.h"

namespace {

// Room a desktop's panel takes at an edge of the screen.
constexpr int kPanelPixels = 48;

class Shown : public ui::Dialog {
 public:
  Shown(const ui::DialogTemplate& t, std::function<void(wxDialog&)> check)
      : ui::Dialog(t), check_(std::move(check)) {}
  bool OnInitDialog() override {
    auto& window = *dynamic_cast<wxDialog*>(&host());
    window.CallAfter([this, &window] {
      for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
      check_(window);
      host().EndDialog(1);
    });
    return true;
  }

 private:
  std::function<void(wxDialog&)> check_;
};

bool IsRule(const ui::ControlTemplate& c) { return c.caption.find_first_not_of('-') == std::string::npos; }

TEST(Templates, MainDialogFitsA768PixelScreenWithAPanel) {
  const wxRect screen = wxDisplay(0u).GetGeometry();
  ASSERT_EQ(screen.height, 768) << "run on a 1366x768 display";
  Shown dialog(resources::MainDialogTemplate(), [&](wxDialog& w) {
    const wxRect outer = w.GetScreenRect();  // with the window manager's frame
    EXPECT_LE(outer.height + kPanelPixels, screen.height) << outer.height;
    EXPECT_LE(outer.width, screen.width);
  });
  ui::RunWxDialog(dialog, nullptr);
}

TEST(Templates, EveryCaptionFitsItsRectangle) {
  for (const ui::DialogTemplate* t : {&resources::MainDialogTemplate(), &resources::Dialog4442Template(),
                                      &resources::Dialog4428Template(), &resources::WriteTempDialogTemplate()}) {
    SCOPED_TRACE(t->resourceId);
    Shown dialog(*t, [&](wxDialog& w) {
      // Static controls have no identifier: they are the dialog's children in template order.
      auto child = w.GetChildren().begin();
      for (const ui::ControlTemplate& c : t->controls) {
        if (c.kind == ui::ControlKind::Frame) continue;
        ASSERT_NE(child, w.GetChildren().end());
        wxWindow* control = *child++;
        if (c.caption.empty() || IsRule(c) || c.kind == ui::ControlKind::GroupBox) continue;
        SCOPED_TRACE(c.caption);
        const wxSize text = control->GetTextExtent(wxString::FromUTF8(c.caption));
        EXPECT_LE(text.x, control->GetSize().x);
        EXPECT_LE(text.y, control->GetSize().y);
      }
      if (getenv("TEMPLATES_SHOT") != nullptr) {
        const std::string command = "import -window root /tmp/template_" + std::to_string(t->resourceId) + ".png";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
      }
    });
    ui::RunWxDialog(dialog, nullptr);
  }
}

}  // namespace
