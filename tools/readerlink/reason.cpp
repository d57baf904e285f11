#include "tools/readerlink/reason.h"

#include <grp.h>
#include <sys/stat.h>

#include <vector>

#include "devicelink/device_link.h"

namespace readerlink {
namespace {

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The group that owns the device node the reason names ("open /dev/ttyS2: …"), or "".
std::string GroupOfNode(const std::string& reason) {
  const auto start = reason.find(" /");
  if (start == std::string::npos) return {};
  const auto end = reason.find(':', start);
  const std::string path = reason.substr(start + 1, end == std::string::npos ? end : end - start - 1);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(4096);
  if (getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return {};
  }
  return found->gr_name;
}

}  // namespace

std::string HintFor(const std::string& reason) {
  if (Contains(reason, "Permission denied") && Contains(reason, " /dev/")) {
    std::string group = GroupOfNode(reason);
    if (group.empty() || group == "root") group = "dialout";
    return "add yourself to the group " + group + " (then log in again)";
  }
  if (Contains(reason, "in use by another process")) return "close the program that holds it";
  if (Contains(reason, "SCARD_E_NO_SERVICE") || Contains(reason, "pcscd is not running")) {
    return "is pcscd running?";
  }
  if (Contains(reason, "SCARD_E_NO_SMARTCARD") || Contains(reason, "SCARD_W_REMOVED_CARD")) {
    return "insert a card";
  }
  if (Contains(reason, "no answer to the identification request")) {
    return "is the reader on this port and powered, and is --baud its rate?";
  }
  if (Contains(reason, "connection refused")) return "is the reader or reader-emulator listening there?";
  return {};
}

FailureReason LastFailure() {
  FailureReason failure{DeviceLastError(), {}};
  failure.hint = HintFor(failure.reason);
  return failure;
}

}  // namespace readerlink
