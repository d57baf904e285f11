#pragma once
// `readerlink list`: every reader DeviceLink can reach now, one line each, with the name to
// open it by. Everything is found through DeviceLink's facilities, so tests list simulated
// readers.

#include <cstdio>
#include <string>
#include <vector>

namespace readerlink {

struct ListedReader {
  std::string name;       // what DeviceOpen takes: "hid1", "ccid2", "com3", "usb1", …
  std::string transport;  // "HID", "PC/SC", "serial", "mass storage", "vendor driver"
  std::string detail;     // vendor/product and path, the reader's name, the port node, …
  bool absent = false;    // listed, but nothing answers the name now (an alias leading nowhere)
};

struct Listing {
  std::vector<ListedReader> readers;
  std::vector<std::string> notes;  // "pcscd is not running", hints for unnamed ports, …
};

// What FindReaders looks for, by attachment.
enum ListParts : unsigned {
  kListHid = 1,
  kListPcsc = 2,
  kListSerial = 4,
  kListVendorDriver = 8,
  kListMassStorage = 16,
  kListAll = 31,
};

// `devFolder` is where device nodes are looked for (vendor-driver objects, serial adapters).
Listing FindReaders(const std::string& devFolder = "/dev", unsigned parts = kListAll);

// The name that opens the reader at `index` (0-based) of pcscd's list now: "ccid1" …
// "ccid9"; "" for the readers beyond the ninth, which no name reaches.
std::string PcscReaderName(std::size_t index);

// Prints the listing (text or one JSON object a line) and returns the exit code (0).
int ListReaders(std::FILE* out, bool json);

}  // namespace readerlink
