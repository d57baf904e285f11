#pragma once
// Reader names as readerlink takes them: which names DeviceLink reads whole (a name it would
// read only by its beginning is refused with the name it would be taken for), "ipHOST:PORT",
// the transport a name reaches, and what DeviceOpen tries for a name, in words, for
// readerlink's messages (the same order of name rules as the library).

#include <cstdint>
#include <optional>
#include <string>

namespace readerlink {

enum class Transport {
  kSerial,            // comN (not com6 … com9)
  kNetworkPlain,      // com6 … com9
  kNetworkEnveloped,  // ipHOST
  kHid,               // hidN
  kPcsc,              // ccidN
  kMassStorage,       // flashdiskN, cdromN (with the relaying service behind them)
  kVendorDriver,      // usbN, vizorovoN, zedodevN, rivazaN
};

struct ReaderName {
  std::string name;                   // what DeviceOpen gets: "ip127.0.0.1" for "ip127.0.0.1:9500"
  std::optional<std::uint32_t> port;  // the PORT of "ipHOST:PORT"
  Transport transport = Transport::kSerial;
};

// Checks a name as typed. A name DeviceLink would read only by a part of it ("com999999"
// is com9, "ccid10" is ccid1) is refused with "did you mean …"; so are names no transport
// takes and "ipHOST" without a port when `portGiven` is false.
std::optional<ReaderName> CheckName(const std::string& text, bool portGiven, std::string* error);

std::string DescribeOpen(const std::string& name, std::uint32_t param, std::uint32_t option);

// Which reader an open that succeeded reached: its transport kind and path or address
// ("kind 10, serial reader with long frames: /dev/pts/3 at 9600 baud, parity none").
std::string DescribeOpened(std::uint8_t kind, const std::string& name, std::uint32_t param,
                           std::uint32_t option);

}  // namespace readerlink
