#pragma once
// A simulated HID reader for the version check, for demonstrations without the hardware.
// It takes the place of the machine's HID devices only when asked for explicitly:
//
//   READERDEMO_SIMULATED_HID=1 build/bin/readerdemo
//
// With the variable set to 1, DeviceLink sees one reader, "HID1", that answers the
// serial-number and firmware-version commands and refuses every other command; the
// machine's real HID readers are not reachable in that run. Unset, empty or 0, the check
// talks to the machine's devices; any other value is refused, so that a setting meant to
// turn the simulation off never turns it on.
#include <string>

namespace readerdemo {

constexpr const char* kSimulatedHidVariable = "READERDEMO_SIMULATED_HID";
// What the simulated reader answers.
constexpr const char* kSimulatedSerialNumber = "RDXM2SIM00000001";
constexpr const char* kSimulatedFirmware = "RDX-M2-FW-2019-01-V09B04 2021";

struct SimulatedHidChoice {
  bool installed = false;  // the simulated reader is in place
  std::string error;       // set when the variable's value is not understood
};

// Installs the simulated reader when the environment asks for it. A value that is not
// understood installs nothing and gives the text that says so.
SimulatedHidChoice InstallSimulatedHidReaderIfAsked();

}  // namespace readerdemo
