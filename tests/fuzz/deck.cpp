// The simulator's deck parser, on any text, and the reads of every section it finds.

#include <string>
#include <string_view>

#include "simreader/sim/core.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sim::Deck deck;
  deck.Parse(text);
  // Keys as the text writes them: the part before '=' of each line.
  std::vector<std::string> keys;
  for (std::size_t at = 0; at < text.size() && keys.size() < 16;) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    const std::size_t eq = line.find('=');
    if (eq != std::string_view::npos) keys.emplace_back(line.substr(0, eq));
    at = end + 1;
  }
  for (const std::string& section : deck.Sections()) {
    FUZZ_CHECK(deck.Has(section));
    for (std::string key : keys) {
      while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
      deck.GetInt(section, key, -1);
      deck.GetGbk(section, key);
    }
  }
  // A second parse of the same text into the same deck changes nothing it found.
  const auto sections = deck.Sections();
  deck.Parse(text);
  FUZZ_CHECK(deck.Sections() == sections);
  return 0;
}
