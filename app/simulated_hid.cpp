/*
 * When the environment variable is exactly 1, installs one simulated HID device into DeviceLink's
 * shared state. The device answers two fixed commands with the simulated serial number or firmware
 * text followed by status 0x9000, and any other command with 0x6D00. The device set and its single
 * device are function-local statics built once, so repeated calls point the state at the same set
 * again.
 */
#include "app/simulated_hid.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devicelink/state.h"
#include "platform/sim/hid.h"

namespace readerdemo {
namespace {

using Bytes = platform::sim::HidBytes;

constexpr std::uint16_t kSuccess = 0x9000;
constexpr std::uint16_t kUnknownInstruction = 0x6D00;

// The text is followed by the status word, high byte first: kSuccess appends 0x90, then 0x00.
Bytes Answer(std::string_view text, std::uint16_t status) {
  Bytes answer(text.begin(), text.end());
  answer.push_back(static_cast<std::uint8_t>(status >> 8));
  answer.push_back(static_cast<std::uint8_t>(status & 0xFF));
  return answer;
}

}  // namespace

SimulatedHidChoice InstallSimulatedHidReaderIfAsked() {
  SimulatedHidChoice choice;
  const char* value = std::getenv(kSimulatedHidVariable);
  const std::string_view asked = value == nullptr ? std::string_view() : std::string_view(value);
  // Empty or "0" installs nothing and reports no error.
  if (asked.empty() || asked == "0") return choice;
  if (asked != "1") {
    choice.error = std::string(kSimulatedHidVariable) + " must be 0 or 1, not \"" + std::string(asked) + "\"";
    return choice;
  }
  // One set of devices for the life of the process, as the real facility is.
  static platform::sim::SimHidDevices devices;
  static const bool plugged = [] {
    platform::sim::SimHidDevice reader;
    reader.answer = [](const Bytes& command) {
      // Commands are compared as whole byte sequences, so any extra or missing byte falls through
      // to the refusal.
      if (command == Bytes{0x00, 0x19, 0x01, 0x01, 0x14}) return Answer(kSimulatedSerialNumber, kSuccess);
      if (command == Bytes{0x00, 0x19, 0x00, 0x00, 0x00}) return Answer(kSimulatedFirmware, kSuccess);
      return Answer("", kUnknownInstruction);
    };
    devices.Add(reader);
    return true;
  }();
  (void)plugged;
  devicelink::GetState().platform.hid = &devices;
  choice.installed = true;
  return choice;
}

}  // namespace readerdemo
