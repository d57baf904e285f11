#include "app/reader_demo_dlg.h"

namespace readerdemo {

void ReaderDemoDlg::OnReadInsuranceCard() {}
void ReaderDemoDlg::OnCheckPsam() {}

}  // namespace readerdemo
