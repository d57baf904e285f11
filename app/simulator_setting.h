#pragma once
// The explicit choice of the reader simulator for an installed program.
//
// An installed readerdemo looks for the maker's libraries beside itself and through the
// system's search only, so it never runs on the simulator by accident. The environment
// variable READERDEMO_SIMULATOR chooses the simulator instead:
//   unset, empty or "0"   the maker's libraries, as usual;
//   "1"                   the simulator installed with the program, in
//                         <program folder>/../lib/readerdemo/simulator;
//   an absolute folder    the simulator (or other stand-ins) in that folder.
// The chosen folder is then the only place the libraries are looked for.
#include <string>

namespace readerdemo {

struct SimulatorChoice {
  bool chosen = false;
  std::string folder;  // where the libraries are loaded from, when chosen
  std::string error;   // set when the setting's value is not understood
};

// The simulator folder of an installation, relative to the program's folder.
inline constexpr const char* kInstalledSimulatorFolder = "../lib/readerdemo/simulator";

// Reads the setting's value (null when unset) against the program's folder.
SimulatorChoice ReadSimulatorSetting(const char* value, const std::string& programFolder);

// The simulator writes the cards' changes back into its deck, which an installation keeps
// read-only. Unless SIMREADER_DECK already names a deck, the user gets a copy of the
// folder's deck under $XDG_STATE_HOME/readerdemo/ (~/.local/state/readerdemo/) on first
// use, with the folder's portraits reachable beside it, and SIMREADER_DECK names it.
// Returns the deck in use; an empty result leaves the simulator on the folder's own deck.
std::string PrepareUserDeck(const std::string& simulatorFolder);

// Applies READERDEMO_SIMULATOR to the library loader; returns an error text for a value
// it does not understand, empty otherwise.
std::string ApplySimulatorSetting();

}  // namespace readerdemo
