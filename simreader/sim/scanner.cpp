// The code scanner of the virtual reader: printed codes presented one per manual scan, round
// and round, the reading mode and the automatic interval. A code "timeout", or a scanner
// without codes, makes a scan fail at once with a time-out text.
//
// Deck keys (see simreader/deck/60_scanner.deck), section [scanner]:
//   code1, code2, ...   the codes, in the order they are presented; after the last one
//                       (the first number without a code) the first comes again
//   next       number of the next code (default 1); each scan advances it
//   mode       manual or auto (default manual); rewritten by rdx_SetECardAutoRead
//   interval   automatic interval in milliseconds; rewritten by rdx_ECard_AutoReadTime
#include <cstring>
#include <string>

#include "readerapi/reader_api.h"
#include "simreader/sim/core.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr char kSection[] = "scanner";
}

SIM_EXPORT int rdx_ReadECard(int timeoutSeconds, int size, char* code, int* length, char* error) {
  if (int r = sim::RequireOpen(error)) return r;
  sim::Deck& deck = sim::TheDeck();
  if (deck.Get(kSection, "mode", "manual") == "auto") return sim::Fail(error, "扫码模块处于自动读码模式");
  if (size <= 0) return sim::Fail(error, "扫码缓冲区大小无效");
  const std::string timedOut = "扫码超时（" + std::to_string(timeoutSeconds) + "秒），未读到条码";
  long long next = deck.GetInt(kSection, "next", 1);
  if (next < 1 || !deck.Has(kSection, "code" + std::to_string(next))) next = 1;
  const std::string key = "code" + std::to_string(next);
  if (!deck.Has(kSection, key)) return sim::Fail(error, timedOut);
  deck.Set(kSection, "next", std::to_string(next + 1));
  if (deck.Get(kSection, key) == "timeout") return sim::Fail(error, timedOut);
  // A code longer than the caller's buffer is cut to the size it gave.
  sim::Put(code, static_cast<size_t>(size), deck.GetGbk(kSection, key));
  if (length != nullptr && code != nullptr) *length = static_cast<int>(strnlen(code, static_cast<size_t>(size)));
  return 0;
}

SIM_EXPORT int rdx_SetECardAutoRead(int mode, char* error) {
  if (int r = sim::RequireOpen(error)) return r;
  if (mode != 0 && mode != 1) return sim::Fail(error, "扫码模式无效");
  sim::TheDeck().Set(kSection, "mode", mode == 1 ? "auto" : "manual");
  return 0;
}

SIM_EXPORT int rdx_ECard_AutoReadTime(int intervalMs, char* error) {
  if (int r = sim::RequireOpen(error)) return r;
  if (intervalMs <= 0) return sim::Fail(error, "自动扫码间隔时间无效");
  sim::TheDeck().Set(kSection, "interval", std::to_string(intervalMs));
  return 0;
}
