/*
 * Gathers every reader DeviceLink can reach into one Listing of named readers plus free-text
 * notes, with one section per attachment: HID slots, PC/SC readers, serial aliases, vendor-driver
 * nodes and mass-storage devices. FindReaders picks sections by a bit mask, runs them in a fixed
 * order and has each append to the same Listing, so readers come out grouped by attachment and
 * notes gather across sections. The HID, PC/SC and mass-storage sections ask DeviceLink's platform
 * state; the serial and vendor-driver sections read folders on disk. ListReaders prints the result
 * as text columns or as one JSON object a line.
 */
#include "tools/readerlink/listing.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "devicelink/hid.h"
#include "devicelink/state.h"
#include "platform/ascii.h"
#include "platform/device_path.h"
#include "platform/pcsc.h"
#include "platform/scsi.h"
#include "tools/readerlink/json.h"

namespace readerlink {
namespace {

namespace fs = std::filesystem;

// Names each in-use HID slot hidN by its slot index plus one, so an unused slot leaves a gap: with
// slots 0 and 2 in use the names are hid1 and hid3. Vendor and product ids are added only when the
// slot's path is a key of the platform's interface list; otherwise the detail is the path alone.
void ListHid(Listing& listing) {
  auto& hid = *devicelink::GetState().platform.hid;
  std::map<std::string, platform::HidInterface> byPath;
  // Keys are upper-cased paths; when two interfaces share a path, the one listed last is kept.
  for (const platform::HidInterface& item : hid.List()) byPath[platform::UpperAscii(item.path)] = item;
  const devicelink::HidSlotTable& slots = devicelink::RefreshHidSlots();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].inUse) continue;
    char ids[32] = "";
    if (const auto found = byPath.find(slots[i].path); found != byPath.end()) {
      // The format ends in a space, so the detail reads as the ids, a space, then the path; with
      // no match ids stays empty.
      std::snprintf(ids, sizeof ids, "%04x:%04x ", found->second.vendorId, found->second.productId);
    }
    listing.readers.push_back({"hid" + std::to_string(i + 1), "HID", ids + slots[i].path});
  }
}

// target is where the alias leads, or the alias's own path when it cannot be read as a link.
struct Alias {
  std::string target;
  bool missing = false;  // the link leads nowhere: opening the name fails
};

// The numbers N of the aliases comN in one alias folder, with their targets. An alias is
// found by the exact name "com" + N (lower case, no leading zeros, N up to the highest port
// number); a name that only looks like one is noted as not usable.
void ListAliasFolder(const std::string& folder, std::map<unsigned long, Alias>& aliases,
                     std::vector<std::string>& notes) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // Only names of at least four characters, com in any case followed by nothing but digits, go
    // further; every other entry of the folder is passed over without a note.
    if (name.size() < 4 || !platform::EqualsIgnoringCase(std::string_view(name).substr(0, 3), "com") ||
        name.find_first_not_of("0123456789", 3) != std::string::npos) {
      continue;
    }
    const unsigned long number = platform::SerialPortNumber(name);
    // The name must spell exactly com plus the number SerialPortNumber reads from it: if com03 or
    // COM3 is read as 3, it differs from com3 and is noted instead of listed.
    if (number == 0 || name != "com" + std::to_string(number)) {
      notes.push_back("alias " + folder + "/" + name + " is not usable: an alias is named com1 to com" +
                      std::to_string(platform::kMaxSerialPort) + ", lower case, without leading zeros");
      continue;
    }
    if (aliases.count(number) != 0) continue;  // the operator's own alias comes first
    std::error_code linkError;
    // A failed read_symlink, as for a plain node that is not a link, falls back to the entry's own
    // path.
    const fs::path target = fs::read_symlink(entry.path(), linkError);
    std::error_code existsError;
    // fs::exists follows the link, so a dangling alias counts as missing; an error from exists
    // also counts as missing.
    aliases[number] = {linkError ? entry.path().string() : target.string(),
                       !fs::exists(entry.path(), existsError)};
  }
}

void ListSerial(Listing& listing, const std::string& devFolder) {
  std::map<unsigned long, Alias> aliases;
  // The user's folder is read first so that, through the skip of numbers already taken, its alias
  // wins over the system folder's for the same number.
  if (const std::string user = platform::UserPortAliasFolder(); !user.empty()) {
    ListAliasFolder(user, aliases, listing.notes);
  }
  ListAliasFolder(std::string(platform::kSystemPortAliasFolder), aliases, listing.notes);
  std::vector<std::string> aliased;
  // The map is ordered by number, so serial readers are listed in ascending com order.
  for (const auto& [number, alias] : aliases) {
    // com6 … com9 never reach a serial port: they name network readers.
    if (number >= 6 && number <= 9) {
      listing.notes.push_back("alias com" + std::to_string(number) +
                              " is unused: com6 to com9 name network readers");
      continue;
    }
    listing.readers.push_back({"com" + std::to_string(number), "serial",
                               alias.target + (alias.missing ? " (missing: the alias leads nowhere)" : ""),
                               alias.missing});
    // Only the file name of each target is kept, so an adapter counts as aliased when any alias
    // leads to a node of that name, whatever its folder.
    aliased.push_back(fs::path(alias.target).filename().string());
  }
  // USB serial adapters have no COM number of their own: say how to give them one.
  std::error_code ec;
  std::vector<std::string> adapters;
  // An unreadable devFolder sets ec and gives an empty loop, so no hints appear.
  for (const auto& entry : fs::directory_iterator(devFolder, ec)) {
    const std::string name = entry.path().filename().string();
    if ((name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) &&
        std::find(aliased.begin(), aliased.end(), name) == aliased.end()) {
      adapters.push_back(name);
    }
  }
  // Directory order is unspecified; sorting keeps the hints in a stable order from run to run.
  std::sort(adapters.begin(), adapters.end());
  for (const std::string& name : adapters) {
    listing.notes.push_back(devFolder + "/" + name +
                            " has no com alias: ln -s " + devFolder + "/" + name + " " +
                            platform::UserPortAliasFolder() + "/comN");
  }
}

// Reads devFolder once, then for each prefix in kPrefixes order takes entries named prefix plus
// one to three digits with a value from 1 to 127, and lists each number once as usbN.
void ListVendorDriver(Listing& listing, const std::string& devFolder) {
  // The device objects a usb name tries, in the order it tries them; the first present one
  // answers the name.
  static constexpr const char* kPrefixes[] = {"wdk0601t", "zedodev", "doraz", "rivaza"};
  std::vector<std::string> nodes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(devFolder, ec)) {
    nodes.push_back(entry.path().filename().string());
  }
  std::map<int, std::string> found;
  for (const char* prefix : kPrefixes) {
    const std::string p = prefix;
    for (const std::string& name : nodes) {
      if (name.size() <= p.size() || name.compare(0, p.size(), p) != 0 ||
          name.find_first_not_of("0123456789", p.size()) != std::string::npos ||
          name.size() > p.size() + 3) {
        continue;
      }
      // At most three digits reach here, so stoi cannot overflow; leading zeros pass, so
      // wdk0601t007 counts as number 7.
      const int number = std::stoi(name.substr(p.size()));
      // emplace keeps an existing entry, so when a number exists under several prefixes, the node
      // of the earliest prefix is the one listed.
      if (number >= 1 && number <= 127) found.emplace(number, devFolder + "/" + name);
    }
  }
  for (const auto& [number, node] : found) {
    listing.readers.push_back({"usb" + std::to_string(number), "vendor driver", node});
  }
}

void ListPcsc(Listing& listing) {
  platform::Pcsc& pcsc = *devicelink::GetState().platform.pcsc;
  platform::PcscContext context = 0;
  // The context is released at the end only after it was established; the early return below has
  // nothing to release.
  const platform::PcscResult established = pcsc.EstablishContext(platform::PcscScope::kUser, context);
  if (established != platform::kPcscSuccess) {
    // A missing service is told apart from any other refusal; either way the section lists nothing
    // and leaves a note.
    listing.notes.push_back(established == platform::kPcscNoService
                                ? std::string("pcscd is not running: no PC/SC readers listed")
                                : "the PC/SC service refused a context: no PC/SC readers listed");
    return;
  }
  const char* list = nullptr;
  // When ListReaders fails or returns no list, nothing is listed and no note is added.
  if (pcsc.ListReaders(context, &list) == platform::kPcscSuccess && list != nullptr) {
    const std::vector<std::string> names = platform::SplitReaderList(list);
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The ccid name depends on the reader's position in pcscd's list now, so it can change as
      // readers come and go.
      const std::string name = PcscReaderName(i);
      if (name.empty()) {
        listing.notes.push_back("PC/SC reader \"" + names[i] +
                                "\" has no ccid name (only the first nine are reachable)");
        continue;
      }
      bool present = false;
      // When CardPresent fails, the detail gets no card suffix at all.
      const bool known = platform::CardPresent(pcsc, context, names[i], present) == platform::kPcscSuccess;
      listing.readers.push_back({name, "PC/SC",
                                 names[i] + (known ? (present ? " (card present)" : " (no card)") : "")});
    }
    // The reader list belongs to the PC/SC layer and is freed only in the branch that received it.
    pcsc.FreeMemory(context, list);
  }
  pcsc.ReleaseContext(context);
}

// USB mass-storage readers: the SCSI devices of the disk and CD-ROM lists, by the instance
// id the transport finds them by; flashdiskN and cdromN number them in list order.
void ListMassStorage(Listing& listing) {
  platform::ScsiDevices& scsi = *devicelink::GetState().platform.scsi;
  for (const auto& [storageClass, prefix] :
       {std::pair{platform::StorageClass::kDisk, "flashdisk"}, std::pair{platform::StorageClass::kCdrom, "cdrom"}}) {
    const std::vector<std::string> instances = scsi.Instances(storageClass);
    // At most nine per class, matching the one-digit names; a tenth instance is dropped without a
    // note.
    for (std::size_t i = 0; i < instances.size() && i < 9; ++i) {
      listing.readers.push_back({prefix + std::to_string(i + 1), "mass storage", instances[i]});
    }
  }
}

}  // namespace

Listing FindReaders(const std::string& devFolder, unsigned parts) {
  Listing listing;
  // Sections run in this fixed order, which is also the order the readers are printed in.
  if ((parts & kListHid) != 0) ListHid(listing);
  if ((parts & kListPcsc) != 0) ListPcsc(listing);
  if ((parts & kListSerial) != 0) ListSerial(listing, devFolder);
  if ((parts & kListVendorDriver) != 0) ListVendorDriver(listing, devFolder);
  if ((parts & kListMassStorage) != 0) ListMassStorage(listing);
  // An exact comparison: the network hint appears only when all five sections were asked for, not
  // for a subset.
  if (parts == kListAll) {
    listing.notes.push_back(
        "network readers are not searched for: name one ipHOST:PORT (enveloped frames, e.g. "
        "ip127.0.0.1:9500) or com6 --param HOST (plain frames, port 9500)");
  }
  return listing;
}

std::string PcscReaderName(std::size_t index) {
  // Index 0 gives ccid1, 8 gives ccid9, and 9 or above gives an empty name.
  return index < 9 ? "ccid" + std::to_string(index + 1) : std::string();
}

int ListReaders(std::FILE* out, bool json) {
  const Listing listing = FindReaders();
  // Readers come first, then the no-readers line when there are none, then every note; in JSON
  // each field goes through JsonString.
  for (const ListedReader& r : listing.readers) {
    if (json) {
      std::fprintf(out, "{\"type\":\"reader\",\"name\":%s,\"transport\":%s,\"detail\":%s}\n",
                   JsonString(r.name).c_str(), JsonString(r.transport).c_str(),
                   JsonString(r.detail).c_str());
    } else {
      // Columns are padded to 11 and 14 characters; the absent flag is not printed, and the
      // missing text in the detail shows it instead.
      std::fprintf(out, "%-11s %-14s %s\n", r.name.c_str(), r.transport.c_str(), r.detail.c_str());
    }
  }
  if (listing.readers.empty()) {
    if (json) {
      std::fprintf(out, "{\"type\":\"note\",\"text\":\"no readers found\"}\n");
    } else {
      std::fprintf(out, "no readers found\n");
    }
  }
  for (const std::string& note : listing.notes) {
    if (json) {
      std::fprintf(out, "{\"type\":\"note\",\"text\":%s}\n", JsonString(note).c_str());
    } else {
      std::fprintf(out, "note: %s\n", note.c_str());
    }
  }
  // Always 0: whether the writes reached out is checked by the caller.
  return 0;
}

}  // namespace readerlink
