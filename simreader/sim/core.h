#pragma once
// The simulator's shared core: the deck of virtual cards and the virtual reader's state,
// one instance per process, used by all four simulated libraries.
//
// The deck is a plain text file, `simreader.deck` beside the libraries (or the file that
// SIMREADER_DECK names). Sections in brackets, `key = value` lines, `#` comments. Values
// are UTF-8; `\n`, `\t` and `\\` in a value stand for a line break, a tab and a backslash.
// Each operation group keeps its sections, documented, in a part of its own under
// simreader/deck/; the build joins the parts into the shipped deck and puts a copy beside
// the libraries when none is there.
//
// The deck file is the cards' state: what the simulated cards are given (memory written,
// passwords changed, health cards issued, the scanner's next code) is written back into it
// at once, line by line, comments and layout kept. An edit of the file while the program
// runs (another card put into the reader) is read at the next call.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#define SIM_API __attribute__((visibility("default")))

namespace sim {

class SIM_API Deck {
 public:
  // Parses deck text; unknown lines are ignored.
  void Parse(std::string_view text);
  bool Has(const std::string& section) const { return sections_.count(section) != 0; }
  bool Has(const std::string& section, const std::string& key) const;
  // The value as written (UTF-8), or the fallback.
  std::string Get(const std::string& section, const std::string& key, const std::string& fallback = "") const;
  // The value in GBK, the encoding every library output uses.
  std::string GetGbk(const std::string& section, const std::string& key, const std::string& fallback = "") const;
  // Decimal or 0x-prefixed hexadecimal; the fallback when absent or unreadable.
  long long GetInt(const std::string& section, const std::string& key, long long fallback = 0) const;
  // Sets a value; a deck read from a file writes it back there.
  void Set(const std::string& section, const std::string& key, const std::string& value);
  // Names of the sections that start with prefix, in file order.
  std::vector<std::string> Sections(const std::string& prefix = "") const;

  // Reads the deck from a file and keeps it bound to it: Set writes back, Refresh rereads
  // the file when someone else has changed it. False when the file cannot be read.
  bool Bind(const std::string& path);
  void Refresh();

 private:
  struct FileStamp {
    long long mtimeNs = -1;
    long long size = -1;
    unsigned long long inode = 0;
    bool operator==(const FileStamp&) const = default;
  };
  static FileStamp StampOf(const std::string& path);
  void WriteBack(const std::string& section, const std::string& key, const std::string& value);

  std::map<std::string, std::map<std::string, std::string>> sections_;
  std::vector<std::string> order_;
  std::string file_;                // the bound file, empty for a deck in memory
  std::vector<std::string> lines_;  // its lines as last read or written
  FileStamp stamp_;
};

// The deck of this process: the deck file, read on first use and whenever it changes.
SIM_API Deck& TheDeck();
// Replaces the deck with one held in memory only, parsed from `text` (tests); nothing is
// written back.
SIM_API void LoadDeck(std::string_view text);
// Goes back to the deck file, read afresh.
SIM_API void LoadDeckFile();
SIM_API std::string DeckPath();

// The virtual reader.
struct Reader {
  bool open = false;
  std::string region;  // region code of the open
  unsigned session = 0;  // counts the opens: state tied to one open ends with it
  // Memory cards whose password was given in this session, by deck section.
  std::map<std::string, unsigned> verifiedSession;
};
SIM_API Reader& TheReader();

// The card of one kind in the reader: `[reader] <kind> = <name>` selects the section
// `[<kind> <name>]` (kinds: social_card, health_card, id_card). Writes that section's name
// into `section` and returns 0; fails with `noCardUtf8` (or the closed-reader text) in
// `error` when the reader is closed or holds no such card.
SIM_API int InsertedCard(const std::string& kind, std::string& section, char* error, std::string_view noCardUtf8);
// What a health-card entry answers when no health card is in the reader; the reads and
// the writes say the same.
constexpr const char* kNoHealthCard = "未检测到健康卡，请插卡";

// Copies a GBK text into an output buffer of `width` bytes, zero-terminated, cut to fit.
SIM_API void Put(char* out, size_t width, std::string_view gbk);
// UTF-8 to GBK.
SIM_API std::string Gbk(std::string_view utf8);
// Writes a failure text (UTF-8 given) into a 1024-byte error buffer and returns -1.
SIM_API int Fail(char* error, std::string_view utf8);
// The answer of an entry the simulator does not offer.
SIM_API int Unsupported(char* error);
// Fails with the reader's own text when it is not open; 0 when it is.
SIM_API int RequireOpen(char* error);

constexpr size_t kTextWidth = 1024;

}  // namespace sim
