// Helpers over any PC/SC facility.

#include "platform/pcsc.h"

#include <cstring>

namespace platform {

std::vector<std::string> SplitReaderList(const char* list) {
  std::vector<std::string> names;
  if (list == nullptr) return names;
  for (const char* name = list; *name != '\0'; name += std::strlen(name) + 1) {
    names.emplace_back(name);
  }
  return names;
}

PcscResult CardPresent(Pcsc& pcsc, PcscContext context, const std::string& reader,
                       bool& present) {
  present = false;
  PcscReaderState state;
  state.reader = reader;
  state.currentState = kPcscStateUnaware;
  const PcscResult result = pcsc.GetStatusChange(context, 0, std::span(&state, 1));
  if (result != kPcscSuccess) return result;
  present = (state.eventState & kPcscStatePresent) != 0;
  return kPcscSuccess;
}

}  // namespace platform
