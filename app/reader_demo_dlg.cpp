/*
 * Runs the main dialog's life cycle: construction from the main template, starting field texts,
 * the closed-reader state and library binding in OnInitDialog, the switch between the closed and
 * open states, routing of commands by control id, and exit. OnInitDialog sets the closed state
 * before BindReaderApi is called, and OnOpenCloseDevice later moves between ResetControls and
 * EnableReaderControls. A command is matched against a fixed table, and an id not in it does
 * nothing. Closing frees three library handles and ends the process through the exit function,
 * which can be replaced.
 */
#include "app/reader_demo_dlg.h"

#include <array>
#include <utility>

#include "app/control_ids.h"
#include "platform/dynlib.h"
#include "platform/gbk.h"
#include "resources/templates.h"

namespace readerdemo {

// The half is rounded up on odd differences: a 32×32 client with a 16×16 icon gives 17/2 = 8 on
// each axis, and a client of 33 gives 18/2 = 9. A larger icon gives a negative or zero offset,
// divided with truncation toward zero.
IconPoint IconPosition(int clientWidth, int clientHeight, int iconWidth, int iconHeight) {
  return {(clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2};
}

// By default, the close command ends the process through platform::TerminateProcess;
// SetProcessExit replaces this.
ReaderDemoDlg::ReaderDemoDlg()
    : ui::Dialog(resources::MainDialogTemplate()),
      icon_(resources::kIdMainIcon),
      exitProcess_([](int code) { platform::TerminateProcess(code); }) {}

void ReaderDemoDlg::DoDataExchange() {
  host().SetText(id::kSiteNo, "0507");
  host().SetText(id::kStripeTimeout, "30");
  host().Enable(id::kTrack2, false);
  host().Enable(id::kTrack3, false);
}

bool ReaderDemoDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  host().SetIcon(icon_);
  // ResetControls also disables the open/close button and the region combo, so the two enables
  // below have to come after it.
  ResetControls();
  host().Enable(id::kOpenClose, true);
  host().Enable(id::kRegion, true);
  // If a required binding fails, BindReaderApi calls ResetControls again, which disables the open
  // button and the region combo and leaves nothing enabled to press.
  BindReaderApi();
  // Buttons whose optional entries are missing stay hidden for the life of the dialog;
  // the enabling routines only enable and disable.
  if (api.rdx_ReadCardBas == nullptr) host().Show(id::kReadInsuranceCard, false);
  if (api.rdx_GetBindInfo == nullptr) host().Show(id::kCheckPsam, false);
  // Item 2 is mapped by OnOpenCloseDevice to kRegionCodes[2], "3502".
  host().SelectComboItem(id::kRegion, 2);
  host().SetText(id::kScanTime, "10");
  return true;
}

void ReaderDemoDlg::ResetControls() {
  // The maintenance table has no window: nothing to reset.
  if (!IsAttached()) return;
  // The region combo and open/close are in this list; a caller that needs them usable enables them
  // again afterwards, as OnInitDialog and a successful close both do.
  static constexpr std::array kDisabled{
      id::kRegion,           id::kOpenClose,           id::kOperate4442,        id::kReadCardNo,
      id::kReadCardIdentifier, id::kInitTempCard,      id::kReadCardInfo,       id::kInitFormalCard,
      id::kOperate4428,      id::kReadIdDocumentLegacy, id::kRegionCode,        id::kScanOnce,
      id::kScanAutoMode,     id::kScanManualMode,      id::kReadIdDocument,     id::kReadBankChipCard,
      id::kReadBankStripe,   id::kReadHealthCardNo,    id::kReadHealthCardInfo, id::kReadUninitFormalCard,
      id::kPinInput,         id::kPinInputAgain,       id::kPinInputOld,        id::kPinInputNew,
      id::kPinInputNewAgain, id::kPinModifyDone,       id::kModifyFormalCard,   id::kReadStripeTracks,
      id::kLegacyInsurancePinPad, id::kReadBasicInfo,  id::kScanAutoInterval};
  for (int control : kDisabled) host().Enable(control, false);
  host().SetText(id::kTrack2, "");
  host().SetText(id::kTrack3, "");
  // Hiding and showing the frame erases an identity photo drawn into it.
  host().Show(id::kPhoto, false);
  host().Show(id::kPhoto, true);
  // These four are only disabled here; a button hidden by OnInitDialog stays hidden.
  for (int control : {id::kReadInsuranceCard, id::kPharmacyPinPad, id::kCheckPsam, id::kVersionCheck})
    host().Enable(control, false);
}

// Called after a successful open; the text fields, the track edits and the photo frame are not
// touched here.
void ReaderDemoDlg::EnableReaderControls() {
  static constexpr std::array kEnabled{
      id::kRegion,          id::kOpenClose,           id::kOperate4442,         id::kReadCardNo,
      id::kReadCardIdentifier, id::kInitTempCard,     id::kReadCardInfo,        id::kInitFormalCard,
      id::kOperate4428,     id::kRegionCode,          id::kReadIdDocument,      id::kReadBankChipCard,
      id::kReadBankStripe,  id::kReadHealthCardNo,    id::kReadHealthCardInfo,  id::kReadUninitFormalCard,
      id::kModifyFormalCard, id::kReadStripeTracks,   id::kPinInput,            id::kReadBasicInfo,
      id::kReadInsuranceCard, id::kPharmacyPinPad,    id::kCheckPsam};
  for (int control : kEnabled) host().Enable(control, true);
  // Only the low 16 bits are compared, so 0x12343231 & 0xFFFF gives 0x3231 and counts as the
  // scanner class; IC_GetClassName is called without a null check.
  const int readerClass = api.IC_GetClassName() & 0xFFFF;
  if (readerClass == kScannerReaderClass) {
    for (int control : {id::kScanOnce, id::kScanAutoMode, id::kScanManualMode, id::kPinInputAgain,
                        id::kPinInputOld, id::kPinInputNew, id::kPinInputNewAgain, id::kPinModifyDone,
                        id::kScanAutoInterval})
      host().Enable(control, true);
  }
  // These three are enabled whatever the reader class.
  for (int control : {id::kReadIdDocumentLegacy, id::kLegacyInsurancePinPad, id::kVersionCheck})
    host().Enable(control, true);
}

void ReaderDemoDlg::OnCommand(int control) {
  using Handler = void (ReaderDemoDlg::*)();
  static constexpr std::pair<int, Handler> kRoutes[] = {
      {id::kOpenClose, &ReaderDemoDlg::OnOpenCloseDevice},
      {id::kRegionCode, &ReaderDemoDlg::OnRegionCode},
      {id::kVersionCheck, &ReaderDemoDlg::OnVersionCheck},
      {id::kReadCardNo, &ReaderDemoDlg::OnReadCardNo},
      {id::kReadCardInfo, &ReaderDemoDlg::OnReadCardInfo},
      {id::kReadCardIdentifier, &ReaderDemoDlg::OnReadCardIdentifier},
      {id::kReadBasicInfo, &ReaderDemoDlg::OnReadBasicInfo},
      {id::kReadHealthCardNo, &ReaderDemoDlg::OnReadHealthCardNo},
      {id::kReadHealthCardInfo, &ReaderDemoDlg::OnReadHealthCardInfo},
      {id::kReadUninitFormalCard, &ReaderDemoDlg::OnReadUninitFormalCard},
      {id::kReadIdDocumentLegacy, &ReaderDemoDlg::OnReadIdDocumentLegacy},
      {id::kReadIdDocument, &ReaderDemoDlg::OnReadIdDocument},
      {id::kReadBankChipCard, &ReaderDemoDlg::OnReadBankChipCard},
      {id::kReadBankStripe, &ReaderDemoDlg::OnReadBankStripe},
      {id::kReadStripeTracks, &ReaderDemoDlg::OnReadStripeTracks},
      {id::kPinInput, &ReaderDemoDlg::OnPinInput},
      {id::kPinInputAgain, &ReaderDemoDlg::OnPinInputAgain},
      {id::kPinInputOld, &ReaderDemoDlg::OnPinInputOld},
      {id::kPinInputNew, &ReaderDemoDlg::OnPinInputNew},
      {id::kPinInputNewAgain, &ReaderDemoDlg::OnPinInputNewAgain},
      {id::kPinModifyDone, &ReaderDemoDlg::OnPinModifyDone},
      {id::kLegacyInsurancePinPad, &ReaderDemoDlg::OnLegacyInsurancePinPad},
      {id::kPharmacyPinPad, &ReaderDemoDlg::OnPharmacyPinPad},
      {id::kScanOnce, &ReaderDemoDlg::OnScanOnce},
      {id::kScanAutoMode, &ReaderDemoDlg::OnScanAutoMode},
      {id::kScanManualMode, &ReaderDemoDlg::OnScanManualMode},
      {id::kScanAutoInterval, &ReaderDemoDlg::OnScanAutoInterval},
      {id::kReadInsuranceCard, &ReaderDemoDlg::OnReadInsuranceCard},
      {id::kCheckPsam, &ReaderDemoDlg::OnCheckPsam},
      {id::kOperate4442, &ReaderDemoDlg::OnOperate4442},
      {id::kOperate4428, &ReaderDemoDlg::OnOperate4428},
      {id::kInitTempCard, &ReaderDemoDlg::OnInitTempCard},
      {id::kInitFormalCard, &ReaderDemoDlg::OnInitFormalCard},
      {id::kModifyFormalCard, &ReaderDemoDlg::OnModifyFormalCard},
  };
  // A linear search; if an id were listed twice, only its first entry would ever run.
  for (const auto& [control_id, handler] : kRoutes) {
    if (control_id == control) {
      (this->*handler)();
      return;
    }
  }
  // OK and Cancel never reach the base class: Return and Escape are swallowed, and the
  // dialog ends only through its close command.
}

bool ReaderDemoDlg::PreTranslateKey(ui::Key key) { return key == ui::Key::Return || key == ui::Key::Escape; }

void ReaderDemoDlg::ReportMissingEntry() const { Message(G("读卡器动态库未提供此功能，操作未执行。")); }

void ReaderDemoDlg::OnClose() { FreeLibrariesAndExit(); }

// With the default exit, nothing after the exit call runs; the exit code is always 0.
void ReaderDemoDlg::FreeLibrariesAndExit() {
  // No reader is closed and no entry is called: an open reader is left to the process end.
  // The handle of RDXClient.dll is not freed.
  platform::FreeLibraryHandle(api.cardLibHandle);
  platform::FreeLibraryHandle(api.issueLibHandle);
  platform::FreeLibraryHandle(api.clientLibHandle);
  exitProcess_(0);
}

}  // namespace readerdemo
