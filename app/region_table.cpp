/*
 * Region names: every code, known or not, gives an empty name and 0.
 */
#include "app/reader_demo_dlg.h"

namespace readerdemo {

int ReaderDemoDlg::LookupRegionName(const char*, char* name) {
  name[0] = '\0';
  return 0;
}

}  // namespace readerdemo
