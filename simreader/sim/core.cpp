/*
 * Parses deck text into sections of key/value maps while keeping the sections' first-appearance
 * order, and, for a deck bound to a file, keeps the raw lines so Set can rewrite one line and save
 * without disturbing comments or layout. The file's stamp (modification time, size, inode) is
 * taken on every read and write, so TheDeck rereads only on an outside change and never on the
 * deck's own write. LoadDeck swaps in an unbound in-memory deck; both loaders reset the reader to
 * closed. Output helpers cut GBK text into caller buffers, and failures write a GBK message and
 * return -1.
 */
#include "simreader/sim/core.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/gbk.h"

namespace sim {
namespace {

// Strips spaces, tabs and carriage returns only, so files with CRLF line ends parse like LF ones.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// Any escaped character other than n, t or r stands for itself: "a\\nb" gives a, line break, b;
// "\\\\" gives one backslash; a lone backslash at the end is kept.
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

// The inverse of Unescape for backslash, line break, tab and CR, so a value written by WriteBack
// reads back unchanged.
std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

// What one line of deck text is: a section heading, a key's line, or neither.
struct LineKind {
  bool heading = false;
  std::string name;  // the section of a heading, the key of a key's line
  std::string value;
};
// A line counts as a comment only when '#' is its first character after trimming; a line with no
// '=' or with nothing before it yields an empty name, which Parse skips. The value is trimmed
// before unescaping.
LineKind Classify(std::string_view raw) {
  LineKind kind;
  const std::string line = Trim(raw);
  if (line.empty() || line[0] == '#') return kind;
  if (line.front() == '[' && line.back() == ']') {
    kind.heading = true;
    kind.name = Trim(std::string_view(line).substr(1, line.size() - 2));
    return kind;
  }
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return kind;
  kind.name = Trim(std::string_view(line).substr(0, eq));
  kind.value = Unescape(Trim(std::string_view(line).substr(eq + 1)));
  return kind;
}

// Loops while pos <= size, so a trailing newline yields a final empty line ("a\nb\n" gives "a",
// "b", ""), and empty text yields one empty line; WriteBack joins with '\n' between lines, which
// restores that trailing newline.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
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

// Keys before any heading go into the section named "". A repeated heading reuses its section and
// keeps its first place in order_; a repeated key keeps the last value.
void Deck::Parse(std::string_view text) {
  std::string section;
  for (const std::string& raw : Lines(text)) {
    LineKind line = Classify(raw);
    if (line.name.empty() && !line.heading) continue;
    if (line.heading) {
      section = line.name;
      if (!Has(section)) order_.push_back(section);
      // Creates the section even when it has no keys, so Has(section) is true for an empty
      // heading.
      sections_[section];
      continue;
    }
    if (!Has(section)) order_.push_back(section);
    sections_[section][line.name] = std::move(line.value);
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

// Base 0 accepts "0x10" as 16 but also reads "010" as octal 8; trailing text is ignored, so
// "12abc" gives 12, and only text with no leading number falls back.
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
  if (!file_.empty()) WriteBack(section, key, value);
}

// A failed stat returns the default stamp with mtimeNs -1, which Refresh takes as a vanished file.
// Comparing the inode also catches a file replaced by rename with the same time and size.
Deck::FileStamp Deck::StampOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return {static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
          static_cast<long long>(st.st_size), static_cast<unsigned long long>(st.st_ino)};
}

// Clears the whole deck first, so a failed read leaves an empty, unbound deck. The stamp is taken
// before reading, so a write that lands during the read shows up as a change next time.
bool Deck::Bind(const std::string& path) {
  *this = Deck();
  const FileStamp stamp = StampOf(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  Parse(text.str());
  file_ = path;
  lines_ = Lines(text.str());
  stamp_ = stamp;
  return true;
}

void Deck::Refresh() {
  if (file_.empty()) return;
  const FileStamp now = StampOf(file_);
  // A deck that went away keeps the cards as they are; a changed one is read again.
  if (now.mtimeNs < 0 || now == stamp_) return;
  const std::string path = file_;
  // If the file exists but cannot be read, Bind leaves an empty deck with a default stamp;
  // restoring file_ makes the next call see a mismatch and try again.
  if (!Bind(path)) file_ = path;
}

// Replaces the key's last line, the one Parse lets win; otherwise inserts after the last key line
// or heading of the section's last block; otherwise appends a blank line, the heading, the line
// and a closing empty line, which ends the file with a newline.
void Deck::WriteBack(const std::string& section, const std::string& key, const std::string& value) {
  const std::string line = key + " = " + Escape(value);
  // The line that holds the value in effect (the last one), else the end of the section's
  // last block of lines, else a new section at the end.
  std::string current;
  std::ptrdiff_t keyLine = -1, blockEnd = -1;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const LineKind kind = Classify(lines_[i]);
    if (kind.heading) {
      current = kind.name;
      if (current == section) blockEnd = static_cast<std::ptrdiff_t>(i);
    } else if (current == section && !kind.name.empty()) {
      blockEnd = static_cast<std::ptrdiff_t>(i);
      if (kind.name == key) keyLine = static_cast<std::ptrdiff_t>(i);
    }
  }
  if (keyLine >= 0) {
    lines_[static_cast<std::size_t>(keyLine)] = line;
  } else if (blockEnd >= 0) {
    lines_.insert(lines_.begin() + blockEnd + 1, line);
  } else {
    if (!lines_.empty() && lines_.back().empty()) lines_.pop_back();
    lines_.insert(lines_.end(), {"", "[" + section + "]", line, ""});
  }
  std::ofstream out(file_, std::ios::binary | std::ios::trunc);
  for (std::size_t i = 0; i < lines_.size(); ++i) out << lines_[i] << (i + 1 < lines_.size() ? "\n" : "");
  out.close();
  // Re-stamping after the write keeps Refresh from rereading the deck's own change.
  stamp_ = StampOf(file_);
}

// Matches a plain prefix, so an empty prefix returns every section, including "" when keys came
// before any heading.
std::vector<std::string> Deck::Sections(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& s : order_)
    if (s.compare(0, prefix.size(), prefix) == 0) out.push_back(s);
  return out;
}

// Falls back to the directory of the shared object holding this function, found with dladdr, and
// lastly to a name relative to the working directory.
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

// Loaded is set so TheDeck never reads the file; the deck stays unbound, so Refresh does nothing
// and Set writes nowhere.
void LoadDeck(std::string_view text) {
  Storage() = Deck();
  TheReader() = Reader();
  Loaded() = true;
  Storage().Parse(text);
}

// If Bind fails here, file_ stays empty and Refresh never retries: the deck stays empty until
// LoadDeckFile is called again.
void LoadDeckFile() {
  TheReader() = Reader();
  Loaded() = true;
  Storage().Bind(DeckPath());
}

Deck& TheDeck() {
  if (!Loaded())
    LoadDeckFile();
  else
    Storage().Refresh();
  return Storage();
}

Reader& TheReader() {
  static Reader reader;
  return reader;
}

// A byte of 0x81 or more starts a two-byte GBK character, and a pair that would cross the limit is
// dropped. With width 3 and "a" plus one two-byte character, n is 2 and the lead byte sits at
// index 1, so only "a" is copied.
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

// Returns -1 even when error is null; Put then writes nothing.
int Fail(char* error, std::string_view utf8) {
  Put(error, kTextWidth, Gbk(utf8));
  return -1;
}

int Unsupported(char* error) { return Fail(error, "模拟读卡器不支持此功能"); }

// The section is cleared first, so it is empty whenever the result is nonzero. The name in
// [reader] must match an existing "<kind> <name>" section, or the card counts as absent.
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
