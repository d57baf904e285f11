// The application's dialogs run by the wx host on a real (virtual) display against the
// simulated reader, as an operator sees them after pressing their buttons.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/control_ids.h"
#include "app/reader_demo_dlg.h"
#include "maintenance/write_temp.h"
#include "platform/dynlib.h"
#include "platform/gbk.h"
#include "simreader/sim/core.h"
#include "tests/gui/on_screen.h"
#include "ui/wx/wx_host.h"

namespace {

namespace id = readerdemo::id;
namespace wid = readerdemo::write_temp_id;

std::string ShippedDeck() {
  std::ifstream in(READERDEMO_SHIPPED_DECK, std::ios::binary);
  EXPECT_TRUE(in.is_open()) << "no shipped deck at " << READERDEMO_SHIPPED_DECK;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The main dialog on the simulator with `deck`, the reader opened; `script` runs once the
// dialog is on screen, and the dialog ends after it.
void WithOpenMainDialog(const std::string& deck, const std::function<void(readerdemo::ReaderDemoDlg&, wxDialog&)>& script) {
  sim::LoadDeck(deck);
  platform::SetLibraryFolder(READERDEMO_BIN_DIR);
  readerdemo::ReaderDemoDlg dialog;
  dialog.SetProcessExit([](int) {});
  bool ran = false;
  wxTheApp->CallAfter([&] {
    wxDialog* window = testsupport::TopModalDialog();
    ASSERT_NE(window, nullptr);
    testsupport::Settle(*window);
    ran = true;
    dialog.OnCommand(id::kOpenClose);
    EXPECT_TRUE(sim::TheReader().open);
    script(dialog, *window);
    window->EndModal(0);
  });
  ui::RunWxDialog(dialog, nullptr);
  EXPECT_TRUE(ran) << "the main dialog did not run";
  platform::SetLibraryFolder("");
  sim::LoadDeck(ShippedDeck());
}

// Presses `button` of the main dialog, which opens a dialog modally; `inspect` runs once
// that dialog is on screen and has the focus, and closes it.
void InChildDialog(readerdemo::ReaderDemoDlg& main, wxDialog& mainWindow, int button,
                   const std::function<void(wxDialog&)>& inspect) {
  bool seen = false;
  wxTheApp->CallAfter([&] {
    wxDialog* child = testsupport::TopModalDialog(&mainWindow);
    ASSERT_NE(child, nullptr) << "no dialog opened";
    seen = true;
    testsupport::Settle(*child);
    inspect(*child);
    child->EndModal(0);
  });
  main.OnCommand(button);
  EXPECT_TRUE(seen) << "button " << button << " opened no dialog";
}

// The display lines of a multi-line edit as the text view lays them out.
struct EditLines {
  int room = 0;        // whole lines of its text's height the text area has room for
  int total = 0;       // display lines of the text
  int shownWhole = 0;  // of them, those inside the visible area from top to bottom
};

EditLines LinesOf(wxTextCtrl& edit) {
  GtkWidget* scrolled = edit.GetHandle();
  EXPECT_TRUE(GTK_IS_SCROLLED_WINDOW(scrolled));
  GtkTextView* view = GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(scrolled)));
  GdkRectangle visible{};
  gtk_text_view_get_visible_rect(view, &visible);
  // The area must lie inside the control as it is on screen.
  GtkAllocation outer{}, inner{};
  gtk_widget_get_allocation(scrolled, &outer);
  gtk_widget_get_allocation(GTK_WIDGET(view), &inner);
  EXPECT_LE(visible.height, outer.height);
  EXPECT_LE(visible.height, inner.height);
  EditLines lines;
  int lineHeight = 0;
  GtkTextIter at;
  gtk_text_buffer_get_start_iter(gtk_text_view_get_buffer(view), &at);
  do {
    GdkRectangle line{};
    gtk_text_view_get_iter_location(view, &at, &line);
    ++lines.total;
    lineHeight = std::max(lineHeight, line.height);
    if (line.y >= visible.y && line.y + line.height <= visible.y + visible.height) ++lines.shownWhole;
  } while (gtk_text_view_forward_display_line(view, &at));
  if (lineHeight > 0) lines.room = visible.height / lineHeight;
  return lines;
}

bool ScrollBarShown(wxTextCtrl& edit) {
  GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(edit.GetHandle()));
  return bar != nullptr && gtk_widget_get_visible(bar) && gtk_widget_get_child_visible(bar);
}

TEST(MainDialogOnScreen, TrackEditsShowTheLinesTheirHeightGivesAfterAStripeRead) {
  WithOpenMainDialog(ShippedDeck(), [](readerdemo::ReaderDemoDlg& dialog, wxDialog& window) {
    dialog.OnCommand(id::kReadStripeTracks);
    testsupport::Settle(window);
    struct Track {
      int id;
      int lines;  // whole lines the template's height gives
    };
    for (const Track track : {Track{id::kTrack2, 2}, Track{id::kTrack3, 4}}) {
      SCOPED_TRACE(track.id);
      auto* edit = dynamic_cast<wxTextCtrl*>(window.FindWindow(track.id));
      ASSERT_NE(edit, nullptr);
      EXPECT_FALSE(edit->IsEnabled());  // a display field: it cannot be scrolled
      ASSERT_FALSE(edit->GetValue().empty()) << "the stripe read put no track here";
      const EditLines read = LinesOf(*edit);
      EXPECT_EQ(read.room, track.lines);
      EXPECT_GE(read.total, 2) << "the track fits one line: nothing shows whether the next is cut";
      EXPECT_EQ(read.shownWhole, std::min(read.total, track.lines)) << read.total << " lines";
      EXPECT_FALSE(ScrollBarShown(*edit));
    }
  });
}

// Whether the edit shows a selection, as the toolkit holds it.
bool HasSelection(wxWindow& edit) {
  int from = 0, to = 0;
  return gtk_editable_get_selection_bounds(GTK_EDITABLE(edit.GetHandle()), &from, &to);
}

// Gives `window` the focus and waits until it has it.
void FocusOn(wxWindow& window) {
  window.SetFocus();
  for (int i = 0; i < 50 && wxWindow::FindFocus() != &window; ++i) {
    wxMilliSleep(10);
    wxTheApp->Yield(true);
  }
  ASSERT_EQ(wxWindow::FindFocus(), &window) << "the display gave no focus";
}

// The issuing dialog opens with the focus on 写入 in each of its three modes; an edit
// without the focus shows nothing selected, or an operator would type into it in vain.
// An edit the focus passes through keeps no selection either.
TEST(IssuingDialogOnScreen, NoEditShowsASelectionWithoutTheFocus) {
  const std::string shipped = ShippedDeck();  // a formal card with its holder's data
  std::string blank = shipped;                // an uninitialised formal card
  const std::string formalInReader = "\nhealth_card = formal\n";
  ASSERT_NE(blank.find(formalInReader), std::string::npos);
  blank.replace(blank.find(formalInReader), formalInReader.size(), "\nhealth_card = blank\n");
  struct Mode {
    const char* name;
    int button;
    const std::string& deck;
  };
  for (const Mode& mode : {Mode{"temporary card", id::kInitTempCard, shipped},
                           Mode{"formal card", id::kInitFormalCard, blank},
                           Mode{"change of a formal card", id::kModifyFormalCard, shipped}}) {
    SCOPED_TRACE(mode.name);
    WithOpenMainDialog(mode.deck, [&](readerdemo::ReaderDemoDlg& dialog, wxDialog& window) {
      InChildDialog(dialog, window, mode.button, [](wxDialog& issuing) {
        EXPECT_EQ(issuing.GetTitle().utf8_string(), "澄鹭读卡器---厦门市市民健康卡写卡");
        wxWindow* focus = wxWindow::FindFocus();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->GetId(), wid::kWrite);
        int edits = 0;
        for (wxWindow* child : issuing.GetChildren()) {
          if (dynamic_cast<wxTextCtrl*>(child) == nullptr) continue;
          ++edits;
          SCOPED_TRACE(child->GetId());
          EXPECT_FALSE(dynamic_cast<wxTextCtrl*>(child)->GetValue().empty());
          EXPECT_FALSE(HasSelection(*child));
        }
        EXPECT_EQ(edits, 11);

        // The phone takes the focus with its text selected, as a tab into it leaves it,
        // and gives the focus back to 写入.
        wxWindow* phone = issuing.FindWindow(wid::kPhone);
        ASSERT_NE(phone, nullptr);
        FocusOn(*phone);
        gtk_editable_select_region(GTK_EDITABLE(phone->GetHandle()), 0, -1);
        EXPECT_TRUE(HasSelection(*phone));
        FocusOn(*focus);
        EXPECT_FALSE(HasSelection(*phone));
      });
    });
  }
}

}  // namespace
