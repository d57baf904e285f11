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
};

struct Listing {
  std::vector<ListedReader> readers;
  std::vector<std::string> notes;  // "pcscd is not running", hints for unnamed ports, …
};

// `devFolder` is where device nodes are looked for (vendor-driver objects, serial adapters).
Listing FindReaders(const std::string& devFolder = "/dev");

// Prints the listing (text or one JSON object a line) and returns the exit code (0).
int ListReaders(std::FILE* out, bool json);

}  // namespace readerlink
