// The issuing region recorded on the card in the virtual reader.
//
// Deck keys, section [region_card]:
//   present        1: a card is in the reader (default); 0: the slot is empty
//   code           issuing region code recorded on the card; the query reports at most
//                  its first four characters
//   no_card_error  error text when the slot is empty (default "未检测到卡片")
#include <cstddef>
#include <type_traits>

#include "readerapi/reader_api.h"
#include "simreader/sim/core.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Four characters and the terminating zero.
constexpr std::size_t kCodeWidth = 5;
}  // namespace

SIM_EXPORT int rdx_GetCityopen(char* code, char* error) {
  if (sim::RequireOpen(error) != 0) return -1;
  const sim::Deck& deck = sim::TheDeck();
  if (deck.GetInt("region_card", "present", 1) == 0)
    return sim::Fail(error, deck.Get("region_card", "no_card_error", "未检测到卡片"));
  sim::Put(code, kCodeWidth, deck.GetGbk("region_card", "code"));
  return 0;
}
static_assert(std::is_same_v<decltype(&rdx_GetCityopen), decltype(readerdemo::ReaderApi::rdx_GetCityopen)>);
