// readerlink's command text: hexadecimal APDUs and scripts, on any text.

#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_support.h"
#include "tools/readerlink/apdu.h"

// Feeds the same arbitrary text to ParseApdu and then ParseScript. A parsed APDU must be
// non-empty, no longer than kMaxCommand, and must read back unchanged from both its PlainHex and
// SpacedHex forms. Any rejection must leave an error message. The error is cleared between the two
// parsers, so the script's check sees only its own message. Script steps need strictly rising line
// numbers above zero, and each APDU step gets the same size bounds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (const auto apdu = readerlink::ParseApdu(text, &error)) {
    FUZZ_CHECK(!apdu->empty() && apdu->size() <= readerlink::kMaxCommand);
    // Both hexadecimal forms read back to the same bytes.
    FUZZ_CHECK(readerlink::ParseApdu(readerlink::PlainHex(*apdu), &error) == apdu);
    FUZZ_CHECK(readerlink::ParseApdu(readerlink::SpacedHex(*apdu), &error) == apdu);
  } else {
    FUZZ_CHECK(!error.empty());
  }
  error.clear();
  if (const auto steps = readerlink::ParseScript(text, &error)) {
    int line = 0;
    for (const auto& step : *steps) {
      FUZZ_CHECK(step.line > line);
      line = step.line;
      if (step.kind == readerlink::ScriptStep::Kind::kApdu) {
        FUZZ_CHECK(!step.apdu.empty() && step.apdu.size() <= readerlink::kMaxCommand);
      }
    }
  } else {
    FUZZ_CHECK(!error.empty());
  }
  return 0;
}
