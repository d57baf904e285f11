// The medical-insurance data of the social-security card in the virtual reader, and the
// reader's PSAM card.
//
// Deck keys (see simreader/deck/70_insurance.deck):
//   [reader] social_card names the card in the reader, section [social_card <name>] (its
//   keys are described in 20_cards.deck); read here: identifier, type, spec_version,
//   issuer, issue_date, validity, card_no, cert_no, name, sex, nation, birth_region,
//   birthday.
//   [psam] present (default 1), generation (default 3).
#include <string>

#include "readerapi/reader_api.h"
#include "simreader/sim/core.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

SIM_EXPORT int rdx_ReadCardBas(const char* /*region*/, const char* /*site*/, const char* /*organisation*/,
                               const char* /*key*/, char* identifier, char* cardType, char* version, char* issuer,
                               char* issueDate, char* validity, char* cardNo, char* certNo, char* name, char* sex,
                               char* nation, char* birthRegion, char* birthday, char* error) {
  std::string section;
  if (int r = sim::InsertedCard("social_card", section, error, "未检测到社保卡，请插卡")) return r;
  const sim::Deck& deck = sim::TheDeck();
  const struct {
    char* out;
    size_t width;
    const char* key;
  } fields[] = {
      {identifier, 100, "identifier"}, {cardType, 8, "type"},        {version, 16, "spec_version"},
      {issuer, 32, "issuer"},          {issueDate, 16, "issue_date"}, {validity, 50, "validity"},
      {cardNo, 20, "card_no"},         {certNo, 20, "cert_no"},      {name, 51, "name"},
      {sex, 8, "sex"},                 {nation, 10, "nation"},       {birthRegion, 16, "birth_region"},
      {birthday, 9, "birthday"},
  };
  for (const auto& field : fields) sim::Put(field.out, field.width, deck.GetGbk(section, field.key));
  return 0;
}

SIM_EXPORT int rdx_GetPSAMVersion(int* generation, char* error) {
  if (int r = sim::RequireOpen(error)) return r;
  const sim::Deck& deck = sim::TheDeck();
  if (deck.GetInt("psam", "present", 1) == 0) return sim::Fail(error, "未检测到社保PSAM卡");
  if (generation != nullptr) *generation = static_cast<int>(deck.GetInt("psam", "generation", 3));
  return 0;
}
