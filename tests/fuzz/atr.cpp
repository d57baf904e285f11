// The ATR decoder on any bytes a card hands over: it reads nothing past them, a decoding
// without problems has its TCK where one is due, and every decoding prints.

#include <span>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tools/readerlink/atr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const readerlink::AtrDecoding d = readerlink::DecodeAtr(std::span(data, size));
  FUZZ_CHECK(d.atr.size() == size);
  FUZZ_CHECK(d.historical.size() <= 15);
  FUZZ_CHECK(size < 2 || !d.protocols.empty());  // T=0 when no TD1 names one
  if (d.Valid()) FUZZ_CHECK(!d.tckExpected || d.tckCorrect);
  for (const std::string& line : readerlink::AtrLines(d)) FUZZ_CHECK(!line.empty());
  FUZZ_CHECK(!readerlink::AtrJsonMembers(d, {}).empty());
  return 0;
}
