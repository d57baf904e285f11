#include "app/reader_demo_dlg.h"

namespace readerdemo {

void ReaderDemoDlg::OnOpenCloseDevice() {}
void ReaderDemoDlg::OnRegionCode() {}

}  // namespace readerdemo
