#include "app/reader_demo_dlg.h"

namespace readerdemo {

void ReaderDemoDlg::OnOperate4442() {}
void ReaderDemoDlg::OnOperate4428() {}
void ReaderDemoDlg::OnInitTempCard() {}
void ReaderDemoDlg::OnInitFormalCard() {}
void ReaderDemoDlg::OnModifyFormalCard() {}

}  // namespace readerdemo
