// Reading the social-security card and the health cards of the deck.
//
// The card in the reader is chosen in [reader]: social_card = <name> selects section
// [social_card <name>], health_card = <name> selects [health_card <name>]; empty or
// absent means no such card is inserted. The keys are documented in deck/20_cards.deck.
// Every read needs the reader open.
#include <initializer_list>
#include <string>
#include <type_traits>

#include "app/card_result.h"
#include "readerapi/reader_api.h"
#include "simreader/sim/core.h"

// Gives each entry C linkage and default visibility, so it is exported under its plain name and,
// per fallback_entries.cpp, replaces the weak fallback of the same name at link time.
#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using readerdemo::CardResult;

// Widths of the shared result buffers the tool passes.
constexpr size_t kType = sizeof(CardResult::cardType);
// Each width is sizeof of a CardResult member, so resizing a member there changes how much Put may
// write here: at most width - 1 bytes plus the terminating zero.
constexpr size_t kCardNo = sizeof(CardResult::cardNo);
constexpr size_t kIssuer = sizeof(CardResult::issuer);
constexpr size_t kIssueDate = sizeof(CardResult::issueDate);
constexpr size_t kCertType = sizeof(CardResult::certType);
constexpr size_t kCertNo = sizeof(CardResult::certNo);
constexpr size_t kName = sizeof(CardResult::name);
constexpr size_t kSex = sizeof(CardResult::sex);
constexpr size_t kBirthday = sizeof(CardResult::birthday);
constexpr size_t kCompany = sizeof(CardResult::company);
constexpr size_t kAddress = sizeof(CardResult::address);
constexpr size_t kPhone = sizeof(CardResult::phone);

// An output buffer of an entry, its width and the deck key that fills it.
struct Field {
  char* out;
  size_t width;
  const char* key;
};

// Holds the deck section of the card that SocialCard or HealthCard found; call Put only after one
// of them returned 0, because on failure the section is left empty and every lookup would fall
// back to empty text.
struct Card {
  std::string section;
  void Put(std::initializer_list<Field> fields) const {
    // Fields are filled in list order, each through TheDeck(), which rereads the deck file if it
    // changed; an absent key writes an empty string, so every non-null buffer in the list is
    // overwritten.
    for (const Field& f : fields) sim::Put(f.out, f.width, sim::TheDeck().GetGbk(section, f.key));
  }
};

// The inserted social-security card, or a failure in `error` (nonzero result).
int SocialCard(Card& card, char* error) {
  // InsertedCard checks RequireOpen first, so a closed reader answers with the closed-reader text
  // rather than the no-card text.
  return sim::InsertedCard("social_card", card.section, error, "未检测到社保卡，请插卡");
}

// The inserted health card; `uninitialised` says which state of the card the read expects.
int HealthCard(Card& card, bool uninitialised, char* error) {
  // On failure the section is already cleared and the error text written by InsertedCard.
  if (int rc = sim::InsertedCard("health_card", card.section, error, sim::kNoHealthCard); rc != 0) return rc;
  // The key defaults to 1, so a health section without "initialised" counts as initialised: the
  // regular reads accept it and rdx_readopeninitcardno refuses it.
  const bool initialised = sim::TheDeck().GetInt(card.section, "initialised", 1) != 0;
  if (uninitialised && initialised) return sim::Fail(error, "卡片已初始化，不是未初始化的正式卡");
  if (!uninitialised && !initialised) return sim::Fail(error, "卡片未初始化");
  return 0;
}

}  // namespace

// The first three arguments are ignored; on a failure no output except error is touched, so
// warning keeps whatever the caller left in it.
SIM_EXPORT int rdx_readopencardno_local(const char*, const char*, const char*, char* cardType, char* cardNo,
                                        char* warning, char* error) {
  Card card;
  if (int rc = SocialCard(card, error); rc != 0) return rc;
  // Nothing can fail after the card is found, so the result is always 0 from here.
  card.Put({{cardType, kType, "type"}, {cardNo, kCardNo, "card_no"}, {warning, sim::kTextWidth, "warning"}});
  return 0;
}

// Same lookup as the number read, with the full set of personal fields; the company and warning
// buffers exist only in this social-card form.
SIM_EXPORT int rdx_readopencardinfo_local(const char*, const char*, const char*, char* issuer, char* issueDate,
                                          char* cardType, char* cardNo, char* certType, char* certNo, char* name,
                                          char* sex, char* birthday, char* company, char* address, char* phone,
                                          char* warning, char* error) {
  Card card;
  if (int rc = SocialCard(card, error); rc != 0) return rc;
  card.Put({{issuer, kIssuer, "issuer"}, {issueDate, kIssueDate, "issue_date"}, {cardType, kType, "type"},
            {cardNo, kCardNo, "card_no"}, {certType, kCertType, "cert_type"}, {certNo, kCertNo, "cert_no"},
            {name, kName, "name"}, {sex, kSex, "sex"}, {birthday, kBirthday, "birthday"},
            {company, kCompany, "company"}, {address, kAddress, "address"}, {phone, kPhone, "phone"},
            {warning, sim::kTextWidth, "warning"}});
  return 0;
}

// The identifier buffer is cut at 50 bytes, a width not taken from CardResult.
SIM_EXPORT int rdx_readopencardidentifier_local(const char*, const char*, const char*, char* cardType,
                                                char* cardNo, char* identifier, char* warning, char* error) {
  Card card;
  if (int rc = SocialCard(card, error); rc != 0) return rc;
  card.Put({{cardType, kType, "type"}, {cardNo, kCardNo, "card_no"}, {identifier, 50, "identifier"},
            {warning, sim::kTextWidth, "warning"}});
  return 0;
}

// This form has no warning output; reset and identifier are cut at 100 bytes, validity at 50 and
// nation at 10.
SIM_EXPORT int rdx_readopencardbasinfo_local(const char*, const char*, const char*, char* reset, char* identifier,
                                             char* issuer, char* issueDate, char* validity, char* cardType,
                                             char* cardNo, char* certType, char* certNo, char* name, char* sex,
                                             char* nation, char* birthday, char* company, char* address,
                                             char* phone, char* error) {
  Card card;
  if (int rc = SocialCard(card, error); rc != 0) return rc;
  card.Put({{reset, 100, "reset"}, {identifier, 100, "identifier"}, {issuer, kIssuer, "issuer"},
            {issueDate, kIssueDate, "issue_date"}, {validity, 50, "validity"}, {cardType, kType, "type"},
            {cardNo, kCardNo, "card_no"}, {certType, kCertType, "cert_type"}, {certNo, kCertNo, "cert_no"},
            {name, kName, "name"}, {sex, kSex, "sex"}, {nation, 10, "nation"},
            {birthday, kBirthday, "birthday"}, {company, kCompany, "company"}, {address, kAddress, "address"},
            {phone, kPhone, "phone"}});
  return 0;
}

// Health reads take cardNo before cardType, the reverse of the social-card reads, and need an
// initialised card.
SIM_EXPORT int rdx_readopencardno(const char*, const char*, const char*, char* cardNo, char* cardType,
                                  char* error) {
  Card card;
  if (int rc = HealthCard(card, false, error); rc != 0) return rc;
  card.Put({{cardNo, kCardNo, "card_no"}, {cardType, kType, "type"}});
  return 0;
}

SIM_EXPORT int rdx_readopencardinfo(const char*, const char*, const char*, char* issuer, char* issueDate,
                                    char* cardType, char* cardNo, char* certType, char* certNo, char* name,
                                    char* sex, char* birthday, char* address, char* phone, char* error) {
  Card card;
  if (int rc = HealthCard(card, false, error); rc != 0) return rc;
  card.Put({{issuer, kIssuer, "issuer"}, {issueDate, kIssueDate, "issue_date"}, {cardType, kType, "type"},
            {cardNo, kCardNo, "card_no"}, {certType, kCertType, "cert_type"}, {certNo, kCertNo, "cert_no"},
            {name, kName, "name"}, {sex, kSex, "sex"}, {birthday, kBirthday, "birthday"},
            {address, kAddress, "address"}, {phone, kPhone, "phone"}});
  return 0;
}

// The same outputs as rdx_readopencardno, but only for a card whose "initialised" key is 0.
SIM_EXPORT int rdx_readopeninitcardno(const char*, const char*, const char*, char* cardNo, char* cardType,
                                      char* error) {
  Card card;
  if (int rc = HealthCard(card, true, error); rc != 0) return rc;
  card.Put({{cardNo, kCardNo, "card_no"}, {cardType, kType, "type"}});
  return 0;
}

// The argument lists are the tool's.
static_assert(std::is_same_v<decltype(&rdx_readopencardno_local), decltype(readerdemo::ReaderApi::rdx_readopencardno_local)>);
// Each assert compares the exported function's pointer type with the ReaderApi member's type, so a
// parameter list that drifts on either side stops the build instead of mismatching at run time.
static_assert(std::is_same_v<decltype(&rdx_readopencardinfo_local), decltype(readerdemo::ReaderApi::rdx_readopencardinfo_local)>);
static_assert(std::is_same_v<decltype(&rdx_readopencardidentifier_local), decltype(readerdemo::ReaderApi::rdx_readopencardidentifier_local)>);
static_assert(std::is_same_v<decltype(&rdx_readopencardbasinfo_local), decltype(readerdemo::ReaderApi::rdx_readopencardbasinfo_local)>);
static_assert(std::is_same_v<decltype(&rdx_readopencardno), decltype(readerdemo::ReaderApi::rdx_readopencardno)>);
static_assert(std::is_same_v<decltype(&rdx_readopencardinfo), decltype(readerdemo::ReaderApi::rdx_readopencardinfo)>);
static_assert(std::is_same_v<decltype(&rdx_readopeninitcardno), decltype(readerdemo::ReaderApi::rdx_readopeninitcardno)>);
