// Issuing health cards: writing a temporary card, initialising a formal card and changing
// a formal card's holder data. The card is the one that [reader] health_card names; what
// is written goes into its [health_card <name>] section, where the health-card reads find
// it. Texts arrive in GBK and are kept in the deck as UTF-8.
//
// The rules the simulated card keeps:
//   - a temporary card (type B) can be written again and again; a formal card (type A)
//     refuses a temporary write;
//   - a formal card is initialised once (initialised = 0 before, 1 after), and only with
//     the card number it carries;
//   - holder data can be changed only on an initialised formal card with that number;
//   - every field must fit the width the reads return it in; a refused write changes
//     nothing;
//   - the name arrives padded with spaces to its field on the card; the padding is not
//     part of the name and is not kept.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "readerapi/reader_api.h"
#include "platform/gbk.h"
#include "simreader/sim/core.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A deck key of a health card and the width (terminator included) its read returns.
struct Field {
  const char* key;
  const char* label;
  std::size_t width;
};

constexpr Field kIssuer{"issuer", "网点编号", 25};
constexpr Field kIssueDate{"issue_date", "发卡日期", 24};
constexpr Field kCertType{"cert_type", "证件类型", 3};
constexpr Field kCertNo{"cert_no", "证件号", 20};
constexpr Field kCardNo{"card_no", "卡号", 20};
constexpr Field kName{"name", "姓名", 51};
constexpr Field kSex{"sex", "性别", 3};
constexpr Field kBirthday{"birthday", "生日", 9};
constexpr Field kAddress{"address", "地址", 80};
constexpr Field kPhone{"phone", "电话", 20};

struct Value {
  const Field& field;
  std::string gbk;
};

std::string Text(const char* gbk) { return gbk != nullptr ? gbk : ""; }

std::string WithoutTrailingSpaces(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The section of the inserted health card, or empty after writing the failure text.
std::string InsertedCard(char* error) {
  std::string section;
  sim::InsertedCard("health_card", section, error, sim::kNoHealthCard);
  return section;
}

// Writes every value, or none when one does not fit its field.
int Store(const std::string& section, std::initializer_list<Value> values, char* error) {
  for (const Value& v : values)
    if (v.gbk.size() >= v.field.width)
      return sim::Fail(error, std::string(v.field.label) + "过长，最多" + std::to_string(v.field.width - 1) + "字节");
  for (const Value& v : values) sim::TheDeck().Set(section, v.field.key, platform::FromGbk(v.gbk));
  return 0;
}

bool IsFormal(const std::string& section) { return sim::TheDeck().Get(section, "type") == "A"; }
bool IsInitialised(const std::string& section) { return sim::TheDeck().GetInt(section, "initialised", 1) != 0; }
bool CarriesNumber(const std::string& section, const char* cardNo) {
  return sim::TheDeck().GetGbk(section, kCardNo.key) == Text(cardNo);
}

}  // namespace

SIM_EXPORT int rdx_writeopentemp(const char*, const char* site, const char*, const char* issueDate, const char* cardNo,
                                 const char* certType, const char* certNo, const char* name, const char* sex,
                                 const char* birthday, const char* address, const char* phone, char* error) {
  const std::string section = InsertedCard(error);
  if (section.empty()) return -1;
  if (IsFormal(section)) return sim::Fail(error, "此卡是正式卡，不能写临时卡");
  const int result = Store(section,
                           {{kIssuer, Text(site)}, {kIssueDate, Text(issueDate)}, {kCardNo, Text(cardNo)},
                            {kCertType, Text(certType)}, {kCertNo, Text(certNo)},
                            {kName, WithoutTrailingSpaces(Text(name))}, {kSex, Text(sex)},
                            {kBirthday, Text(birthday)}, {kAddress, Text(address)}, {kPhone, Text(phone)}},
                           error);
  if (result != 0) return result;
  sim::TheDeck().Set(section, "type", "B");
  sim::TheDeck().Set(section, "initialised", "1");
  return 0;
}

SIM_EXPORT int rdx_writeopenformal(const char*, const char* site, const char*, const char* issueDate,
                                   const char* cardNo, const char* certType, const char* certNo, const char* name,
                                   const char* sex, const char* birthday, const char* address, const char* phone,
                                   char* error) {
  const std::string section = InsertedCard(error);
  if (section.empty()) return -1;
  if (!IsFormal(section)) return sim::Fail(error, "此卡不是正式卡");
  if (IsInitialised(section)) return sim::Fail(error, "此卡已初始化");
  if (!CarriesNumber(section, cardNo)) return sim::Fail(error, "卡号与卡片不符");
  const int result = Store(section,
                           {{kIssuer, Text(site)}, {kIssueDate, Text(issueDate)}, {kCertType, Text(certType)},
                            {kCertNo, Text(certNo)}, {kName, WithoutTrailingSpaces(Text(name))}, {kSex, Text(sex)},
                            {kBirthday, Text(birthday)}, {kAddress, Text(address)}, {kPhone, Text(phone)}},
                           error);
  if (result != 0) return result;
  sim::TheDeck().Set(section, "initialised", "1");
  return 0;
}

SIM_EXPORT int rdx_changeopenformal(const char*, const char*, const char*, const char* cardNo, const char* sex,
                                    const char* birthday, const char* address, const char* phone, char* error) {
  const std::string section = InsertedCard(error);
  if (section.empty()) return -1;
  if (!IsFormal(section)) return sim::Fail(error, "此卡不是正式卡");
  if (!IsInitialised(section)) return sim::Fail(error, "此卡未初始化");
  if (!CarriesNumber(section, cardNo)) return sim::Fail(error, "卡号与卡片不符");
  return Store(section,
               {{kSex, Text(sex)}, {kBirthday, Text(birthday)}, {kAddress, Text(address)}, {kPhone, Text(phone)}},
               error);
}

static_assert(std::is_same_v<decltype(&rdx_writeopentemp), readerdemo::rdx_writeopentemp_t*>);
static_assert(std::is_same_v<decltype(&rdx_writeopenformal), readerdemo::rdx_writeopenformal_t*>);
static_assert(std::is_same_v<decltype(&rdx_changeopenformal), readerdemo::rdx_changeopenformal_t*>);
