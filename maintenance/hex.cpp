#include "app/reader_demo_dlg.h"

namespace readerdemo {

void ReaderDemoDlg::BytesToHex(const unsigned char*, char*, int) {}
unsigned char* ReaderDemoDlg::HexToBytes(const char*, int size) { return new unsigned char[static_cast<size_t>(size) + 1]{}; }

}  // namespace readerdemo
