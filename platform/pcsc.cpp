// Helpers over any PC/SC facility.

#include "platform/pcsc.h"

#include <cstring>

namespace platform {
namespace {

// One row of the result-code table: the code, the service's name for it, and a short meaning.
struct ResultText {
  PcscResult code;
  const char* name;
  const char* meaning;
};

// FindResult searches this linearly; a code that is not listed makes PcscResultName and
// PcscResultMeaning return null.
constexpr ResultText kResultTexts[] = {
    {0x80100001, "SCARD_F_INTERNAL_ERROR", "internal error"},
    {0x80100002, "SCARD_E_CANCELLED", "cancelled"},
    {0x80100003, "SCARD_E_INVALID_HANDLE", "invalid handle"},
    {0x80100004, "SCARD_E_INVALID_PARAMETER", "invalid parameter"},
    {0x80100008, "SCARD_E_INSUFFICIENT_BUFFER", "buffer too small"},
    {0x80100009, "SCARD_E_UNKNOWN_READER", "unknown reader"},
    {0x8010000A, "SCARD_E_TIMEOUT", "time-out"},
    {0x8010000B, "SCARD_E_SHARING_VIOLATION", "the card is in use"},
    {0x8010000C, "SCARD_E_NO_SMARTCARD", "no card in the reader"},
    {0x8010000F, "SCARD_E_PROTO_MISMATCH", "protocol mismatch"},
    {0x80100013, "SCARD_F_COMM_ERROR", "communication error"},
    {0x80100016, "SCARD_E_NOT_TRANSACTED", "transaction failed"},
    {0x80100017, "SCARD_E_READER_UNAVAILABLE", "reader unavailable"},
    {0x8010001D, "SCARD_E_NO_SERVICE", "the PC/SC service is not running"},
    {0x8010002E, "SCARD_E_NO_READERS_AVAILABLE", "no readers"},
    {0x80100066, "SCARD_W_UNRESPONSIVE_CARD", "the card does not respond"},
    {0x80100067, "SCARD_W_UNPOWERED_CARD", "the card is not powered"},
    {0x80100068, "SCARD_W_RESET_CARD", "the card has been reset"},
    {0x80100069, "SCARD_W_REMOVED_CARD", "the card has been removed"},
};

const ResultText* FindResult(PcscResult code) {
  for (const ResultText& text : kResultTexts) {
    if (text.code == code) return &text;
  }
  return nullptr;
}

}  // namespace

const char* PcscResultName(PcscResult code) {
  const ResultText* text = FindResult(code);
  return text == nullptr ? nullptr : text->name;
}

const char* PcscResultMeaning(PcscResult code) {
  const ResultText* text = FindResult(code);
  return text == nullptr ? nullptr : text->meaning;
}

std::vector<std::string> SplitReaderList(const char* list) {
  std::vector<std::string> names;
  if (list == nullptr) return names;
  // Each name ends at its own zero byte, so the step skips the name and its terminator; a zero
  // byte where a name would start ends the list. For example, "a\0bc\0\0" gives "a" and "bc", and
  // a null list gives no names.
  for (const char* name = list; *name != '\0'; name += std::strlen(name) + 1) {
    names.emplace_back(name);
  }
  return names;
}

PcscResult CardPresent(Pcsc& pcsc, PcscContext context, const std::string& reader,
                       bool& present) {
  present = false;
  PcscReaderState state;
  state.reader = reader;
  // Unaware claims no knowledge of the reader, and the limit of 0 asks without waiting; the filled
  // eventState is read below.
  state.currentState = kPcscStateUnaware;
  const PcscResult result = pcsc.GetStatusChange(context, 0, std::span(&state, 1));
  // present was set false first, so any failure leaves it false.
  if (result != kPcscSuccess) return result;
  // Only the present bit counts: a card that is in use or mute still counts as present, and the
  // high count bits are ignored.
  present = (state.eventState & kPcscStatePresent) != 0;
  return kPcscSuccess;
}

}  // namespace platform
