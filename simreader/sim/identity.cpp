// Reading the identity documents of the deck, with their portraits.
//
// The document on the reader is chosen in [reader]: id_card = <name> selects section
// [id_card <name>]; empty or absent means no document is placed. The keys are documented
// in deck/30_identity.deck. Every read needs the reader open.
//
// Like the reader's own library, each read writes the holder's portrait as a BMP file into
// the folder the caller names, a drive-letter path mapped to the same per-user folder the
// tool draws from (platform/drive_path.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/card_result.h"
#include "readerapi/reader_api.h"
#include "platform/drive_path.h"
#include "simreader/sim/core.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using readerdemo::CardResult;

// The section of the document on the reader, or a failure in `error` (nonzero result).
int Document(std::string& section, char* error) {
  return sim::InsertedCard("id_card", section, error, "未检测到身份证，请放置证件");
}

// The two-character kind code of a document.
std::string KindCode(const std::string& kind) {
  if (kind == "resident") return "  ";
  if (kind == "hk_macao_taiwan") return "J ";
  if (kind == "foreign") return "I ";
  return sim::Gbk(kind);
}

// The portrait file of a document: under photos/ beside the deck unless absolute.
std::string PortraitSource(const std::string& section) {
  const std::string photo = sim::TheDeck().Get(section, "photo");
  if (photo.empty() || photo[0] == '/') return photo;
  const std::string deck = sim::DeckPath();
  const auto slash = deck.rfind('/');
  return (slash == std::string::npos ? std::string(".") : deck.substr(0, slash)) + "/photos/" + photo;
}

// Writes the document's portrait to the drive-letter path `target` (GBK), readable by the
// owner only. A document without a readable portrait leaves no file there, so an older
// holder's photo is never shown for it. False when the file cannot be written.
bool WritePortrait(const std::string& section, const std::string& target) {
  const std::string path = platform::MapDrivePath(target);
  if (path.empty()) return false;
  std::ifstream in(PortraitSource(section), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.is_open() || bytes.empty()) {
    unlink(path.c_str());
    return true;
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  return close(fd) == 0 && ok;
}

// The holder data as one text, the way the current entry returns it.
std::string HolderText(const std::string& section) {
  const sim::Deck& deck = sim::TheDeck();
  const std::pair<const char*, const char*> lines[] = {
      {"姓名：", "name"},      {"性别：", "sex"},           {"民族：", "nation"},
      {"出生：", "birthday"},  {"住址：", "address"},       {"证件号码：", "cert_no"},
      {"签发机关：", "authority"}, {"有效期限：", "validity"}};
  std::string text;
  for (const auto& [label, key] : lines) text += std::string(label) + deck.Get(section, key) + "\n";
  return sim::Gbk(text);
}

}  // namespace

SIM_EXPORT int rdx_IDCard_Read_New2018(const char* folder, char* kind, char* text, char* error) {
  std::string section;
  if (int rc = Document(section, error); rc != 0) return rc;
  if (!WritePortrait(section, std::string(folder != nullptr ? folder : "") + "photo.bmp"))
    return sim::Fail(error, "照片保存失败");
  sim::Put(kind, 4, KindCode(sim::TheDeck().Get(section, "kind")));
  sim::Put(text, sim::kTextWidth, HolderText(section));
  return 0;
}

SIM_EXPORT int QMT_ReadopenIDcard(const char* folder, char* name, char* sex, char* nation, char* birthday,
                                  char* address, char* certNo, char* company, char* issueDate, char* error) {
  std::string section;
  if (int rc = Document(section, error); rc != 0) return rc;
  const sim::Deck& deck = sim::TheDeck();
  sim::Put(name, sizeof(CardResult::name), deck.GetGbk(section, "name"));
  sim::Put(sex, sizeof(CardResult::sex), deck.GetGbk(section, "sex"));
  sim::Put(nation, sizeof(CardResult::nation), deck.GetGbk(section, "nation"));
  sim::Put(birthday, sizeof(CardResult::birthday), deck.GetGbk(section, "birthday"));
  sim::Put(address, sizeof(CardResult::address), deck.GetGbk(section, "address"));
  sim::Put(certNo, sizeof(CardResult::certNo), deck.GetGbk(section, "cert_no"));
  sim::Put(company, sizeof(CardResult::company), deck.GetGbk(section, "authority"));
  sim::Put(issueDate, sizeof(CardResult::issueDate), deck.GetGbk(section, "validity"));
  // The portrait is named after the holder, as the name field reads.
  if (!WritePortrait(section, std::string(folder != nullptr ? folder : "") + name + ".bmp"))
    return sim::Fail(error, "照片保存失败");
  return 0;
}

// The argument lists are the tool's.
static_assert(std::is_same_v<decltype(&rdx_IDCard_Read_New2018), decltype(readerdemo::ReaderApi::rdx_IDCard_Read_New2018)>);
static_assert(std::is_same_v<decltype(&QMT_ReadopenIDcard), decltype(readerdemo::ReaderApi::QMT_ReadopenIDcard)>);
