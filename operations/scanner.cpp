#include "app/reader_demo_dlg.h"

namespace readerdemo {

void ReaderDemoDlg::OnScanOnce() {}
void ReaderDemoDlg::OnScanAutoMode() {}
void ReaderDemoDlg::OnScanManualMode() {}
void ReaderDemoDlg::OnScanAutoInterval() {}

}  // namespace readerdemo
