#include "app/reader_demo_dlg.h"

namespace readerdemo {

void ReaderDemoDlg::OnPinInput() {}
void ReaderDemoDlg::OnPinInputAgain() {}
void ReaderDemoDlg::OnPinInputOld() {}
void ReaderDemoDlg::OnPinInputNew() {}
void ReaderDemoDlg::OnPinInputNewAgain() {}
void ReaderDemoDlg::OnPinModifyDone() {}
void ReaderDemoDlg::OnLegacyInsurancePinPad() {}
void ReaderDemoDlg::OnPharmacyPinPad() {}

}  // namespace readerdemo
