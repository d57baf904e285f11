#include "app/reader_demo_dlg.h"

namespace readerdemo {

void ReaderDemoDlg::OnReadBankChipCard() {}
void ReaderDemoDlg::OnReadBankStripe() {}
void ReaderDemoDlg::OnReadStripeTracks() {}

}  // namespace readerdemo
