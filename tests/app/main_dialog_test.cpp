// The main dialog's start-up state, its two control states, keys, and the close command.
#include <algorithm>
#include <set>

#include "resources/templates.h"
#include "support/dialog_fixture.h"

namespace {

using namespace testsupport;
using namespace readerdemo;

// The operation controls that EnableReaderControls enables for every reader class, and
// those it adds for the scanner reader.
const std::set<int> kEveryClass = {1001, 1000, 1008, 1004, 1022, 1010, 1019, 1020, 1009, 1032, 1037, 1038, 1039,
                                   1012, 1014, 1013, 1021, 1044, 1040, 1052, 1054, 1055, 1056, 1031, 1051, 1057};
const std::set<int> kScannerOnly = {1034, 1035, 1036, 1028, 1041, 1029, 1043, 1030, 1048};

// Collects only push buttons and combo boxes that are enabled and have an id. Edit states are
// therefore asserted separately in the tests.
std::set<int> EnabledButtons(const ui::HeadlessHost& host) {
  std::set<int> out;
  for (const auto& c : host.dialog().Template().controls)
    if (c.id != ui::kNoId && (c.kind == ui::ControlKind::PushButton || c.kind == ui::ControlKind::ComboBox) &&
        host.Control(c.id).enabled)
      out.insert(c.id);
  return out;
}

// The fixture has no `SetUp` because the tests need either the closed or the open state.
class MainDialogTest : public DialogFixture {};

TEST_F(MainDialogTest, TemplateHoldsEveryControlInOrder) {
  const ui::DialogTemplate& t = resources::MainDialogTemplate();
  EXPECT_EQ(t.caption, "读卡器Demo V2.0.1.16 20200410");
  EXPECT_EQ(t.width, 423);
  EXPECT_EQ(t.height, 409);
  EXPECT_EQ(t.fontName, "MS Shell Dlg");
  EXPECT_EQ(t.fontPoints, 9);
  // The count includes controls without an id. The first and last ids pin down the order at both
  // ends.
  ASSERT_EQ(t.controls.size(), 60u);
  EXPECT_EQ(t.controls.front().id, 1000);
  EXPECT_EQ(t.controls.back().id, 1057);
  const ui::ControlTemplate* photo = t.Find(1042);
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->kind, ui::ControlKind::Frame);
  EXPECT_EQ((std::vector<int>{photo->x, photo->y, photo->w, photo->h}), (std::vector<int>{333, 38, 63, 72}));
  const ui::ControlTemplate* track3 = t.Find(1047);
  EXPECT_TRUE(track3->styles & ui::kMultiLine);
  // Ids are unique.
  std::set<int> ids;
  // `insert` returns false as its second value on a repeated id. Controls with `kNoId` are skipped
  // because they may share that value.
  for (const auto& c : t.controls)
    if (c.id != ui::kNoId) {
      EXPECT_TRUE(ids.insert(c.id).second) << c.id;
    }
}

TEST_F(MainDialogTest, StartsInTheReaderClosedState) {
  Show();
  // Only the open/close button and one other control are enabled before the reader is opened.
  EXPECT_EQ(EnabledButtons(*host), (std::set<int>{1000, 1001}));
  EXPECT_EQ(U8(host->GetText(id::kSiteNo)), "0507");
  EXPECT_EQ(host->GetText(id::kStripeTimeout), "30");
  EXPECT_EQ(host->GetText(id::kScanTime), "10");
  EXPECT_EQ(host->ComboSelection(id::kRegion), 2);
  EXPECT_EQ(U8(host->GetText(id::kRegion)), "3502---厦门");
  EXPECT_EQ(U8(host->GetText(id::kOpenClose)), "打开设备");
  EXPECT_FALSE(host->Control(id::kTrack2).enabled);
  EXPECT_FALSE(host->Control(id::kTrack3).enabled);
  EXPECT_EQ(host->Icon(), resources::kIdMainIcon);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(MainDialogTest, OpeningEnablesByReaderClass) {
  struct Case {
    int readerClass;
    std::set<int> enabled;
  };
  std::set<int> all = kEveryClass;
  all.insert(kScannerOnly.begin(), kScannerOnly.end());
  std::set<int> other = kEveryClass;
  // Classes 0x3231 and 0x13231 expect the scanner additions, while 0x3131 and 0x3132 expect only
  // the common set.
  for (const Case& c : {Case{0x3231, all}, Case{0x3131, other}, Case{0x13231, all}, Case{0x3132, other}}) {
    SCOPED_TRACE(c.readerClass);
    ShowOpen(c.readerClass);
    std::set<int> expected = c.enabled;
    expected.erase(id::kRegion);  // the open path disables the region again
    EXPECT_EQ(EnabledButtons(*host), expected);
    for (int edit : {id::kSiteNo, id::kStripeTimeout, id::kScanTime}) EXPECT_TRUE(host->Control(edit).enabled);
    EXPECT_FALSE(host->Control(id::kTrack2).enabled);
    // Ending the dialog inside the loop lets the next `ShowOpen` start from a fresh dialog and
    // double.
    TearDown();
  }
}

TEST_F(MainDialogTest, EnableReaderControlsAsksTheClassOnce) {
  Show();
  // With the dialog closed, the routine is called directly. It must ask the class exactly once and
  // call nothing else.
  readerdouble::On("IC_GetClassName", [](const readerdouble::Call&) { return 0x3231; });
  dialog->EnableReaderControls();
  EXPECT_EQ(readerdouble::CalledEntries(), std::vector<std::string>{"IC_GetClassName"});
  // The region combo box is enabled by the routine itself.
  EXPECT_TRUE(host->Control(id::kRegion).enabled);
}

TEST_F(MainDialogTest, ResetControlsRestoresTheClosedStateAndClearsTracks) {
  ShowOpen();
  host->SetText(id::kTrack2, "123");
  host->SetText(id::kTrack3, "456");
  host->DrawImageStretched(id::kPhoto, "/tmp/photo.bmp");
  dialog->ResetControls();
  // Not even the open/close button or the region stay enabled after the reset, yet the three edits
  // remain enabled.
  EXPECT_EQ(EnabledButtons(*host), std::set<int>{});
  EXPECT_EQ(host->GetText(id::kTrack2), "");
  EXPECT_EQ(host->GetText(id::kTrack3), "");
  EXPECT_TRUE(host->Control(id::kPhoto).visible);
  EXPECT_TRUE(host->Control(id::kPhoto).image.empty());
  for (int edit : {id::kSiteNo, id::kStripeTimeout, id::kScanTime}) EXPECT_TRUE(host->Control(edit).enabled);
}

TEST_F(MainDialogTest, ReturnAndEscapeDoNothing) {
  for (bool open : {false, true}) {
    open ? ShowOpen() : Show();
    const std::set<int> before = EnabledButtons(*host);
    // Both keys are pressed in each state, and neither may end the dialog, change any button, call
    // a library or change `exitCode`.
    for (ui::Key key : {ui::Key::Return, ui::Key::Escape}) host->PressKey(key);
    EXPECT_FALSE(host->Ended());
    EXPECT_EQ(EnabledButtons(*host), before);
    EXPECT_TRUE(readerdouble::Calls().empty());
    EXPECT_EQ(exitCode, -1);
    TearDown();
  }
}

TEST_F(MainDialogTest, CloseEndsTheProcessWithoutCallingTheLibraries) {
  ShowOpen();
  // Closing an open reader exits with 0 and makes no library calls.
  host->Close();
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(readerdouble::Calls().empty());
}

TEST(IconPositionTest, CentresWithRoundingUp) {
  struct Case {
    int w, h, iw, ih, x, y;
  };
  // The expectations follow (w - iw + 1) / 2 with C++ truncation. For example, 101 gives 70 / 2 =
  // 35, and 20 gives -11 / 2 = -5, so negative offsets round toward zero.
  for (const Case& c : {Case{100, 80, 32, 32, 34, 24}, Case{101, 81, 32, 32, 35, 25}, Case{32, 32, 32, 32, 0, 0},
                        Case{20, 10, 32, 32, -5, -10}}) {
    const IconPoint p = IconPosition(c.w, c.h, c.iw, c.ih);
    EXPECT_EQ(p.x, c.x) << c.w;
    EXPECT_EQ(p.y, c.y) << c.h;
  }
}

}  // namespace
