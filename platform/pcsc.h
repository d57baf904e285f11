#pragma once
// The PC/SC smart-card service: the calls the PC/SC transport and the command line make.
//
// Every call returns the service's own result code unchanged as a 32-bit value: 0 for
// success, otherwise an error code such as 0x80100069 (card removed). Handles and protocol
// numbers are the service's own too. The Linux facility calls the PC/SC service library; the
// simulated one (platform/sim/pcsc.h) is an in-memory service for tests.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

using PcscResult = std::uint32_t;
using PcscContext = std::intptr_t;
using PcscCard = std::intptr_t;

// Result codes the project tests for or produces in simulation.
inline constexpr PcscResult kPcscSuccess = 0;
inline constexpr PcscResult kPcscInvalidHandle = 0x80100003;
inline constexpr PcscResult kPcscInvalidParameter = 0x80100004;
inline constexpr PcscResult kPcscNoMemory = 0x80100006;
inline constexpr PcscResult kPcscInsufficientBuffer = 0x80100008;
inline constexpr PcscResult kPcscUnknownReader = 0x80100009;
inline constexpr PcscResult kPcscTimeout = 0x8010000A;
inline constexpr PcscResult kPcscSharingViolation = 0x8010000B;
inline constexpr PcscResult kPcscNoSmartcard = 0x8010000C;
inline constexpr PcscResult kPcscProtocolMismatch = 0x8010000F;
inline constexpr PcscResult kPcscCommError = 0x80100013;  // the service died during the call
inline constexpr PcscResult kPcscReaderUnavailable = 0x80100017;
inline constexpr PcscResult kPcscNoService = 0x8010001D;
inline constexpr PcscResult kPcscServiceStopped = 0x8010001E;
inline constexpr PcscResult kPcscNoReadersAvailable = 0x8010002E;
inline constexpr PcscResult kPcscCommDataLost = 0x8010002F;
inline constexpr PcscResult kPcscUnresponsiveCard = 0x80100066;
inline constexpr PcscResult kPcscResetCard = 0x80100068;
inline constexpr PcscResult kPcscRemovedCard = 0x80100069;

// Active protocols as the service numbers them.
inline constexpr std::uint32_t kPcscProtocolUndefined = 0x0000;
inline constexpr std::uint32_t kPcscProtocolT0 = 0x0001;
inline constexpr std::uint32_t kPcscProtocolT1 = 0x0002;
inline constexpr std::uint32_t kPcscProtocolRaw = 0x0004;

// Reader state bits of GetStatusChange. The high 16 bits of an event state count the card
// insertions and removals the service has seen in the reader.
inline constexpr std::uint32_t kPcscStateUnaware = 0x0000;
inline constexpr std::uint32_t kPcscStateIgnore = 0x0001;
inline constexpr std::uint32_t kPcscStateChanged = 0x0002;
inline constexpr std::uint32_t kPcscStateUnknown = 0x0004;
inline constexpr std::uint32_t kPcscStateUnavailable = 0x0008;
inline constexpr std::uint32_t kPcscStateEmpty = 0x0010;
inline constexpr std::uint32_t kPcscStatePresent = 0x0020;
inline constexpr std::uint32_t kPcscStateExclusive = 0x0080;
inline constexpr std::uint32_t kPcscStateInUse = 0x0100;
inline constexpr std::uint32_t kPcscStateMute = 0x0200;

// The service's name of a result code ("SCARD_E_NO_SMARTCARD") and what it means ("no card
// in the reader"); null for a code not in the table.
const char* PcscResultName(PcscResult code);
const char* PcscResultMeaning(PcscResult code);

// The name under which GetStatusChange watches the service's reader list itself (plug and
// play): its event state changes when readers come or go; the high 16 bits of its event
// state count the readers.
inline constexpr const char* kPcscPnpReader = "\\\\?PnP?\\Notification";

enum class PcscScope { kUser, kSystem };
enum class PcscShare { kExclusive, kShared };
// The protocol control block a transmission is sent with.
enum class PcscPci { kT0, kT1 };
// What a reconnection does to the card first: nothing, a warm reset, or powering it down and
// up again (a cold reset).
enum class PcscInitialization { kLeave, kReset, kUnpower };

// A card connection as the service sees it.
struct PcscCardStatus {
  std::string reader;
  std::uint32_t protocol = kPcscProtocolUndefined;  // the active protocol
  std::vector<std::uint8_t> atr;                    // the card's answer to reset
};

// One reader watched by GetStatusChange.
struct PcscReaderState {
  std::string reader;
  std::uint32_t currentState = kPcscStateUnaware;  // what the caller knows
  std::uint32_t eventState = 0;                    // what the service reports
  std::vector<std::uint8_t> atr;                   // the card's answer to reset, when present
};

class Pcsc {
 public:
  virtual ~Pcsc() = default;

  virtual PcscResult EstablishContext(PcscScope scope, PcscContext& context) = 0;
  // Releases a context. The context is gone afterwards whatever the result: a release that
  // fails (the service has stopped or restarted since the context was made) still frees the
  // client's side of it.
  virtual PcscResult ReleaseContext(PcscContext context) = 0;

  // The readers of all groups, as the service allocates them: zero-terminated names one
  // after the other, ended by an empty name. `*list` stays valid until FreeMemory(list).
  virtual PcscResult ListReaders(PcscContext context, const char** list) = 0;
  // Hands memory the service allocated back to it; only while the context that allocated
  // it has not been released.
  virtual PcscResult FreeMemory(PcscContext context, const char* memory) = 0;

  // Connects to the card in `reader`, accepting the protocols in `protocols` (a mask of
  // kPcscProtocolT0/T1); `activeProtocol` receives the one in use.
  virtual PcscResult Connect(PcscContext context, const char* reader, PcscShare share,
                             std::uint32_t protocols, PcscCard& card,
                             std::uint32_t& activeProtocol) = 0;
  // Disconnects, leaving the card in the reader as it is (no reset, no power-down).
  virtual PcscResult Disconnect(PcscCard card) = 0;

  // The reader, active protocol and ATR of a connection.
  virtual PcscResult Status(PcscCard card, PcscCardStatus& status) = 0;
  // Connects again on the same handle, after `initialization` of the card, accepting the
  // protocols in `protocols`; `activeProtocol` receives the one now in use. A reset in shared
  // mode is seen by every other connection to the card: their next call fails with
  // kPcscResetCard until they reconnect.
  virtual PcscResult Reconnect(PcscCard card, PcscShare share, std::uint32_t protocols,
                               PcscInitialization initialization,
                               std::uint32_t& activeProtocol) = 0;

  // Sends `command` and receives the answer (data and status word) into `answer`;
  // `answerLength` receives its length.
  virtual PcscResult Transmit(PcscCard card, PcscPci pci, std::span<const std::uint8_t> command,
                              std::span<std::uint8_t> answer, std::size_t& answerLength) = 0;

  // Waits up to `timeoutMs` (0: do not wait) until the state of one of `readers` differs
  // from its currentState, and fills every eventState (and atr).
  virtual PcscResult GetStatusChange(PcscContext context, std::uint32_t timeoutMs,
                                     std::span<PcscReaderState> readers) = 0;
};

// The running system's service (platform/linux/pcsc.cpp).
Pcsc& RealPcsc();

// The names of a service-allocated reader list, in order.
std::vector<std::string> SplitReaderList(const char* list);

// Whether a card is in `reader`, asked without waiting. Any other result than success
// (unknown reader, no service) is returned unchanged and leaves `present` false.
PcscResult CardPresent(Pcsc& pcsc, PcscContext context, const std::string& reader, bool& present);

}  // namespace platform
