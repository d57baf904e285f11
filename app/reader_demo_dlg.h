#pragma once
// The main dialog: the controls, their two states (reader closed / reader open), the
// table of the maker's library entries and the routing of every button to its operation.
#include <functional>
#include <string>

#include "readerapi/reader_api.h"
#include "ui/dialog.h"

namespace readerdemo {

// Where a minimised window draws its icon: centred in the client area.
struct IconPoint {
  int x;
  int y;
};
IconPoint IconPosition(int clientWidth, int clientHeight, int iconWidth, int iconHeight);

// The reader class that marks the reader with the code scanner, the full PIN-pad
// sequence and the version check: the bytes "1", "2" in memory order.
constexpr int kScannerReaderClass = 0x3231;

class ReaderDemoDlg : public ui::Dialog {
 public:
  ReaderDemoDlg();

  // The entries of the maker's libraries, bound by BindReaderApi.
  ReaderApi api;
  // The region code chosen when the reader was opened; empty until the first open.
  std::string regionCode;

  // ui::Dialog
  bool OnInitDialog() override;
  void DoDataExchange() override;
  void OnCommand(int id) override;
  bool PreTranslateKey(ui::Key key) override;
  void OnClose() override;

  // Puts the controls into the state of a closed reader.
  void ResetControls();
  // Puts the controls into the state of an open reader.
  void EnableReaderControls();
  // Loads the four libraries and fills `api`, telling the operator what is missing.
  void BindReaderApi();

  // Names a region code into a 64-byte buffer; an unknown code gives an empty name.
  // Returns 0.
  static int LookupRegionName(const char* code, char* name);
  // Appends count bytes of data as upper-case hex pairs to the text in out.
  static void BytesToHex(const unsigned char* data, char* out, int count);
  // Decodes size / 2 bytes of hex from text into a zero-filled buffer of size + 1 bytes,
  // which the caller releases with delete[].
  static unsigned char* HexToBytes(const char* text, int size);

  // An operation whose entry is missing (an optional library or entry) calls nothing and
  // tells the operator; returns whether the entry is there.
  template <typename F>
  bool EntryBound(F* entry) const {
    if (entry != nullptr) return true;
    ReportMissingEntry();
    return false;
  }

  // How the close command ends the process; tests replace it.
  void SetProcessExit(std::function<void(int)> exitProcess) { exitProcess_ = std::move(exitProcess); }

  // ---- operations, one per button ------------------------------------------------------
  // Device connection and region.
  void OnOpenCloseDevice();
  void OnRegionCode();
  void OnVersionCheck();
  // Social-security and health cards.
  void OnReadCardNo();
  void OnReadCardInfo();
  void OnReadCardIdentifier();
  void OnReadBasicInfo();
  void OnReadHealthCardNo();
  void OnReadHealthCardInfo();
  void OnReadUninitFormalCard();
  // Identity documents.
  void OnReadIdDocument();
  void OnReadIdDocumentLegacy();
  void ShowIdPhoto(const char* path);
  // Bank card and magnetic stripe.
  void OnReadBankChipCard();
  void OnReadBankStripe();
  void OnReadStripeTracks();
  // PIN pad.
  void OnPinInput();
  void OnPinInputAgain();
  void OnPinInputOld();
  void OnPinInputNew();
  void OnPinInputNewAgain();
  void OnPinModifyDone();
  void OnLegacyInsurancePinPad();
  void OnPharmacyPinPad();
  // Code scanner.
  void OnScanOnce();
  void OnScanAutoMode();
  void OnScanManualMode();
  void OnScanAutoInterval();
  // Medical insurance and PSAM.
  void OnReadInsuranceCard();
  void OnCheckPsam();
  // Maintenance dialogs.
  void OnOperate4442();
  void OnOperate4428();
  void OnInitTempCard();
  void OnInitFormalCard();
  void OnModifyFormalCard();

 private:
  void FreeLibrariesAndExit();
  void ReportMissingEntry() const;

  int icon_;
  std::function<void(int)> exitProcess_;
};

}  // namespace readerdemo
