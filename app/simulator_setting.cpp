#include "app/simulator_setting.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/dynlib.h"

namespace readerdemo {
namespace fs = std::filesystem;

// "1" gives the installed simulator folder under programFolder, normalised; a value starting with
// '/' is taken as it is. Trailing slashes are stripped but a lone '/' is kept: "/opt/sim//"
// becomes "/opt/sim", and "//" becomes "/".
SimulatorChoice ReadSimulatorSetting(const char* value, const std::string& programFolder) {
  SimulatorChoice choice;
  const std::string_view v = value == nullptr ? std::string_view() : std::string_view(value);
  if (v.empty() || v == "0") return choice;
  if (v == "1") {
    choice.chosen = true;
    choice.folder = (fs::path(programFolder) / kInstalledSimulatorFolder).lexically_normal().string();
  } else if (v.front() == '/') {
    choice.chosen = true;
    choice.folder = std::string(v);
  } else {
    choice.error = "READERDEMO_SIMULATOR must be 0, 1 or an absolute folder, not \"" + std::string(v) + "\"";
    return choice;
  }
  while (choice.folder.size() > 1 && choice.folder.back() == '/') choice.folder.pop_back();
  return choice;
}

std::string PrepareUserDeck(const std::string& simulatorFolder) {
  // A non-empty SIMREADER_DECK that is already set wins, and nothing is copied.
  if (const char* deck = std::getenv("SIMREADER_DECK"); deck != nullptr && *deck != '\0') return deck;
  const fs::path shipped = fs::path(simulatorFolder) / "simreader.deck";
  fs::path state;
  // XDG_STATE_HOME is used only when it is absolute, otherwise HOME/.local/state; without either,
  // no deck is prepared and an empty string is returned.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
    state = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    state = fs::path(home) / ".local/state";
  } else {
    return "";
  }
  const fs::path folder = state / "readerdemo";
  const fs::path deck = folder / "simreader.deck";
  std::error_code ec;
  // An error here is ignored; it shows up as a failed copy below.
  fs::create_directories(folder, ec);
  // An existing deck is kept, so changes to it survive; a failed copy returns empty and leaves
  // SIMREADER_DECK unset.
  if (!fs::exists(deck, ec) && !fs::copy_file(shipped, deck, ec)) return "";
  // The deck names its portraits under photos/ beside it.
  const fs::path photos = folder / "photos";
  // The link is made only when nothing, not even a broken link, is at photos and the shipped
  // photos folder exists; errors are ignored.
  if (!fs::exists(fs::symlink_status(photos, ec)) && fs::is_directory(fs::path(simulatorFolder) / "photos", ec))
    fs::create_directory_symlink(fs::path(simulatorFolder) / "photos", photos, ec);
  // Set for this process, so a later call returns at the first check.
  setenv("SIMREADER_DECK", deck.c_str(), 1);
  return deck.string();
}

std::string ApplySimulatorSetting() {
  const SimulatorChoice choice = ReadSimulatorSetting(std::getenv("READERDEMO_SIMULATOR"), platform::ExecutableFolder());
  if (!choice.error.empty()) return choice.error;
  if (!choice.chosen) return "";
  platform::SetLibraryFolder(choice.folder);
  // Its result is ignored: a deck that cannot be prepared does not stop the start.
  PrepareUserDeck(choice.folder);
  return "";
}

}  // namespace readerdemo
