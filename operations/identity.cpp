#include "app/reader_demo_dlg.h"

namespace readerdemo {

void ReaderDemoDlg::OnReadIdDocument() {}
void ReaderDemoDlg::OnReadIdDocumentLegacy() {}
void ReaderDemoDlg::ShowIdPhoto(const char*) {}

}  // namespace readerdemo
