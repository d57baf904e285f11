// Opening and closing the virtual reader, and its class.
//
// Deck keys, section [reader]:
//   class          reader class reported by IC_GetClassName (default 0x3231)
//   refuse_open    1: rdx_opendevice fails with open_warning / open_error
//   open_warning   warning text of a refused open
//   open_error     error text of a refused open (default "打开设备失败")
//   refuse_close   1: rdx_closedevice fails with close_warning / close_error
//   close_warning, close_error   likewise for a refused close
#include "readerapi/reader_api.h"
#include "simreader/sim/core.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

SIM_EXPORT int IC_GetClassName() { return static_cast<int>(sim::TheDeck().GetInt("reader", "class", 0x3231)); }

SIM_EXPORT int rdx_opendevice(int, int, int, const char* region, char* warning, char* error) {
  const sim::Deck& deck = sim::TheDeck();
  if (deck.GetInt("reader", "refuse_open") != 0) {
    sim::Put(warning, sim::kTextWidth, deck.GetGbk("reader", "open_warning"));
    sim::Put(error, sim::kTextWidth, deck.GetGbk("reader", "open_error", "打开设备失败"));
    return -1;
  }
  sim::TheReader().open = true;
  ++sim::TheReader().session;
  sim::TheReader().region = region != nullptr ? region : "";
  return 0;
}

SIM_EXPORT int rdx_closedevice(char* warning, char* error) {
  const sim::Deck& deck = sim::TheDeck();
  if (deck.GetInt("reader", "refuse_close") != 0) {
    sim::Put(warning, sim::kTextWidth, deck.GetGbk("reader", "close_warning"));
    sim::Put(error, sim::kTextWidth, deck.GetGbk("reader", "close_error", "关闭设备失败"));
    return -1;
  }
  sim::TheReader().open = false;
  return 0;
}
