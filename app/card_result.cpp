/*
 * A single zero-initialised CardResult per process, reached through TheCardResult and zero-filled
 * again by ClearCardResult.
 */
#include "app/card_result.h"

#include <cstring>

namespace readerdemo {

CardResult& TheCardResult() {
  static CardResult result{};
  return result;
}

void ClearCardResult() { std::memset(&TheCardResult(), 0, sizeof(CardResult)); }

}  // namespace readerdemo
