#pragma once
// PC/SC transport: kind 13. "ccid1" … "ccid9" reach the readers the PC/SC service knows, in
// the order of the service's reader list (at most the first 10 are entered into the table).
//
// One PC/SC context of system scope serves every handle: the first open establishes it, the
// first close releases it, so closing any PC/SC handle ends the others' connections (their
// exchanges then fail with the service's code until they are opened again). Each open lists
// the readers afresh; the previous list is handed back to the service first.
//
// When the service stops or restarts (a package update restarts pcscd), the recorded context
// dies with it: listing through it fails with SCARD_E_NO_SERVICE (or SERVICE_STOPPED,
// INVALID_HANDLE, F_COMM_ERROR). The open then hands back the reader list, releases the dead
// context (its error is expected and not reported), establishes a new one and lists once
// more, so a running program reaches its readers again without a restart. A release always
// forgets the context, whatever it returns (the line is still written and the code returned):
// the service's client library has forgotten it either way.
//
// Results of the exchange beyond the card's status words:
//   a PC/SC error code  the transmission (or the GET RESPONSE after 61 xx) failed, unchanged
//   0x9999              the card's answer is shorter than the two status bytes
//   0xFFFB              the answer does not fit into the caller's buffer
//
// Every transmission, the automatic GET RESPONSE included, is reported to the trace hook as
// one frame each way.
//
// The transport reports what goes wrong as one-line diagnostics, written through
// PcscState::diagnostics (standard output, flushed, unless replaced).

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "devicelink/transport.h"
#include "platform/pcsc.h"

namespace devicelink {

// Receives each diagnostic line, its "\n" included.
using DiagnosticSink = std::function<void(std::string_view line)>;

// Writes the line to standard output and flushes it, so that it keeps its place among
// other output of the process.
void WriteLineToStdout(std::string_view line);

inline constexpr std::size_t kPcscMaxReaders = 10;
// The longest command: an extended-length APDU with 65535 data bytes (header 4, Lc 3, Le 2).
inline constexpr std::uint32_t kPcscMaxCommand = 4 + 3 + 65535 + 2;

// Process-wide PC/SC context and reader table; part of devicelink::State.
struct PcscState {
  bool hasContext = false;
  platform::PcscContext context = 0;
  // The reader list the service allocated at the last open (null when handed back), and the
  // names in it the table refers to.
  const char* readerList = nullptr;
  std::array<const char*, kPcscMaxReaders> readers{};
  std::size_t readerCount = 0;
  DiagnosticSink diagnostics = &WriteLineToStdout;
  // Whether an answer of only 61 xx is followed by GET RESPONSE (DeviceSetAutoGetResponse).
  bool autoGetResponse = true;
};

// Opens "ccid1".."ccid9" (name unchanged); `param` and `option` are not used.
DeviceHandle* PcscOpen(const char* name, std::uint32_t param, std::uint32_t option);

std::uint32_t PcscExchange(DeviceHandle* handle, std::uint32_t cmdLen, const std::uint8_t* cmd,
                           std::uint32_t* respLen, std::span<std::uint8_t> resp);

// The ATR of the handle's card (DeviceCardAtr): 0 or a PC/SC error code.
std::int32_t PcscCardAtr(DeviceHandle* handle, std::span<std::uint8_t> atr, std::size_t* atrLen);
// Resets the handle's card and connects again (DeviceResetCard): 0 or a PC/SC error code.
std::int32_t PcscResetCard(DeviceHandle* handle, bool cold);

// Disconnects the card, leaving it in the reader: 0 or a PC/SC error code.
std::int32_t PcscDisconnect(DeviceHandle* handle);
// Releases the shared PC/SC context: 0 or a PC/SC error code.
std::int32_t PcscRelease();

}  // namespace devicelink
