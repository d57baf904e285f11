#include "simreader/sim/core.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/gbk.h"

namespace sim {
namespace {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

Deck& Storage() {
  static Deck deck;
  return deck;
}

bool& Loaded() {
  static bool loaded = false;
  return loaded;
}

}  // namespace

void Deck::Parse(std::string_view text) {
  std::string section;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = Trim(std::string_view(line).substr(1, line.size() - 2));
      if (!Has(section)) order_.push_back(section);
      sections_[section];
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    Set(section, Trim(std::string_view(line).substr(0, eq)), Unescape(Trim(std::string_view(line).substr(eq + 1))));
  }
}

bool Deck::Has(const std::string& section, const std::string& key) const {
  auto s = sections_.find(section);
  return s != sections_.end() && s->second.count(key) != 0;
}

std::string Deck::Get(const std::string& section, const std::string& key, const std::string& fallback) const {
  auto s = sections_.find(section);
  if (s == sections_.end()) return fallback;
  auto k = s->second.find(key);
  return k == s->second.end() ? fallback : k->second;
}

std::string Deck::GetGbk(const std::string& section, const std::string& key, const std::string& fallback) const {
  return platform::ToGbk(Get(section, key, fallback));
}

long long Deck::GetInt(const std::string& section, const std::string& key, long long fallback) const {
  const std::string v = Get(section, key);
  if (v.empty()) return fallback;
  char* end = nullptr;
  long long n = std::strtoll(v.c_str(), &end, 0);
  return end == v.c_str() ? fallback : n;
}

void Deck::Set(const std::string& section, const std::string& key, const std::string& value) {
  if (!Has(section)) order_.push_back(section);
  sections_[section][key] = value;
}

std::vector<std::string> Deck::Sections(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& s : order_)
    if (s.compare(0, prefix.size(), prefix) == 0) out.push_back(s);
  return out;
}

std::string DeckPath() {
  if (const char* env = std::getenv("SIMREADER_DECK"); env != nullptr && *env != '\0') return env;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&DeckPath), &info) != 0 && info.dli_fname != nullptr) {
    std::string self = info.dli_fname;
    auto slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/simreader.deck";
  }
  return "simreader.deck";
}

void LoadDeck(std::string_view text) {
  Storage() = Deck();
  TheReader() = Reader();
  Loaded() = true;
  if (!text.empty()) {
    Storage().Parse(text);
    return;
  }
  std::ifstream in(DeckPath());
  std::stringstream ss;
  ss << in.rdbuf();
  Storage().Parse(ss.str());
}

Deck& TheDeck() {
  if (!Loaded()) LoadDeck();
  return Storage();
}

Reader& TheReader() {
  static Reader reader;
  return reader;
}

void Put(char* out, size_t width, std::string_view gbk) {
  if (out == nullptr || width == 0) return;
  size_t n = gbk.size() < width - 1 ? gbk.size() : width - 1;
  // Never end inside a two-byte character.
  size_t i = 0;
  while (i < n) {
    const bool lead = static_cast<unsigned char>(gbk[i]) >= 0x81;
    if (lead && i + 1 >= n) break;
    i += lead ? 2 : 1;
  }
  n = i;
  std::memcpy(out, gbk.data(), n);
  out[n] = '\0';
}

std::string Gbk(std::string_view utf8) { return platform::ToGbk(utf8); }

int Fail(char* error, std::string_view utf8) {
  Put(error, kTextWidth, Gbk(utf8));
  return -1;
}

int Unsupported(char* error) { return Fail(error, "模拟读卡器不支持此功能"); }

int InsertedCard(const std::string& kind, std::string& section, char* error, std::string_view noCardUtf8) {
  section.clear();
  if (int rc = RequireOpen(error); rc != 0) return rc;
  const std::string name = TheDeck().Get("reader", kind);
  if (name.empty() || !TheDeck().Has(kind + " " + name)) return Fail(error, noCardUtf8);
  section = kind + " " + name;
  return 0;
}

int RequireOpen(char* error) {
  if (TheReader().open) return 0;
  return Fail(error, "设备未打开");
}

}  // namespace sim
