#include "app/reader_demo_dlg.h"

namespace readerdemo {

void ReaderDemoDlg::OnReadCardNo() {}
void ReaderDemoDlg::OnReadCardInfo() {}
void ReaderDemoDlg::OnReadCardIdentifier() {}
void ReaderDemoDlg::OnReadBasicInfo() {}
void ReaderDemoDlg::OnReadHealthCardNo() {}
void ReaderDemoDlg::OnReadHealthCardInfo() {}
void ReaderDemoDlg::OnReadUninitFormalCard() {}

}  // namespace readerdemo
