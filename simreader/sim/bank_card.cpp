// Bank cards and magnetic stripes of the virtual reader. A swipe that does not come fails
// at once with a time-out text: the simulator never waits for real time.
//
// Deck keys (see simreader/deck/40_bank.deck):
//   [bank_card]  inserted (1: a bank chip card is in the slot), card_no
//   [stripe]     swiped (1: a card is swiped before the time-out), track2, track3, warning
#include <cstring>
#include <string>

#include "readerapi/reader_api.h"
#include "simreader/sim/core.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int SwipeTimedOut(char* error, int timeoutSeconds) {
  return sim::Fail(error, "刷卡超时（" + std::to_string(timeoutSeconds) + "秒），未检测到刷卡");
}

bool Swiped() { return sim::TheDeck().GetInt("stripe", "swiped") != 0; }

// Copies a track into its buffer and reports the length written through the length byte.
void PutTrack(char* out, size_t width, unsigned char* length, const std::string& track) {
  sim::Put(out, width, track);
  if (length == nullptr) return;
  const size_t written = out != nullptr ? std::strlen(out) : 0;
  *length = static_cast<unsigned char>(written > 255 ? 255 : written);
}

}  // namespace

SIM_EXPORT int rdx_GetBankCardNo(char* cardNo, char* error) {
  if (int r = sim::RequireOpen(error)) return r;
  const sim::Deck& deck = sim::TheDeck();
  if (deck.GetInt("bank_card", "inserted") == 0) return sim::Fail(error, "未检测到银行卡");
  sim::Put(cardNo, 80, deck.GetGbk("bank_card", "card_no"));
  return 0;
}

SIM_EXPORT int rdx_MagicBankCard_ReadNo(int timeoutSeconds, char* cardNo, char* error) {
  if (int r = sim::RequireOpen(error)) return r;
  if (!Swiped()) return SwipeTimedOut(error, timeoutSeconds);
  // A bank card's number is the digits of track 2 up to its field separator.
  const std::string track2 = sim::TheDeck().Get("stripe", "track2");
  const std::string number = track2.substr(0, track2.find_first_not_of("0123456789"));
  if (number.empty()) return sim::Fail(error, "磁条数据无效，不是银行卡");
  sim::Put(cardNo, 64, number);
  return 0;
}

SIM_EXPORT int rdx_readmagicopencard_local(const char* /*region*/, const char* /*site*/, const char* /*extra*/,
                                           int timeoutSeconds, char* track2, unsigned char* length2, char* track3,
                                           unsigned char* length3, char* warning, char* error) {
  if (int r = sim::RequireOpen(error)) return r;
  const sim::Deck& deck = sim::TheDeck();
  sim::Put(warning, sim::kTextWidth, deck.GetGbk("stripe", "warning"));
  if (!Swiped()) return SwipeTimedOut(error, timeoutSeconds);
  PutTrack(track2, 100, length2, deck.GetGbk("stripe", "track2"));
  PutTrack(track3, 128, length3, deck.GetGbk("stripe", "track3"));
  return 0;
}
