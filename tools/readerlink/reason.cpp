/*
 * Turns the text of DeviceLink's last error into a hint for the user. HintFor checks fixed
 * substrings in a set order, and the first match decides. For "Permission denied" it pulls the
 * device node out of the reason and inspects that node's mode and group to choose between a group
 * hint and a request for access.
 */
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

// The device node the reason names ("open /dev/ttyS2: …", "open …/ports/com3 -> /dev/pts/4:
// …"), or "".
std::string NodeOf(const std::string& reason) {
  // Example: "open /dev/ttyS2: Permission denied" starts at " /" and ends at the ':', giving
  // "/dev/ttyS2". Without a following space or ':', the node runs to the end of the text.
  const auto start = reason.find(" /");
  if (start == std::string::npos) return {};
  const auto end = reason.find_first_of(" :", start + 1);
  return reason.substr(start + 1, end == std::string::npos ? end : end - start - 1);
}

// How the user gets at a node the system refused: through its group when the group may read
// and write it, otherwise only by asking for it.
std::string AccessHint(const std::string& node) {
  struct stat st {};
  if (::stat(node.c_str(), &st) != 0) return {};
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(4096);
  // The group hint is given only when the group has both read and write, the group is not gid 0,
  // and getgrgid_r finds its entry within the 4096-byte buffer. Every other case gets the generic
  // request for access.
  const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  if (groupMayUse && st.st_gid != 0 &&
      getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return std::string("add yourself to the group ") + found->gr_name + " (then log in again)";
  }
  return "ask for read and write access to " + node;
}

}  // namespace

std::string HintFor(const std::string& reason, Transport transport) {
  // A "Permission denied" reason with no node in it falls through to the later checks.
  if (Contains(reason, "Permission denied") && !NodeOf(reason).empty()) {
    return AccessHint(NodeOf(reason));
  }
  if (Contains(reason, "in use by another process")) return "close the program that holds it";
  if (Contains(reason, "SCARD_E_NO_SERVICE") || Contains(reason, "pcscd is not running")) {
    return "is pcscd running?";
  }
  if (Contains(reason, "SCARD_E_NO_SMARTCARD") || Contains(reason, "SCARD_W_REMOVED_CARD")) {
    return "insert a card";
  }
  if (Contains(reason, "no answer to the identification request")) {
    return transport == Transport::kSerial
               ? "is the reader on this port and powered, and is --baud its rate?"
               : "is the reader at this address powered and answering?";
  }
  if (Contains(reason, "connection refused")) return "is the reader or reader-emulator listening there?";
  return {};
}

FailureReason LastFailure(Transport transport) {
  // DeviceLastError is read before anything else calls DeviceLink, since it reports the thread's
  // last failed call.
  FailureReason failure{DeviceLastError(), {}};
  failure.hint = HintFor(failure.reason, transport);
  return failure;
}

}  // namespace readerlink
