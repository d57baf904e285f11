#include "app/reader_demo_dlg.h"

namespace readerdemo {

void ReaderDemoDlg::OnVersionCheck() {}

}  // namespace readerdemo
