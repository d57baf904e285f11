// The PC/SC service on Linux: the PC/SC service library, which talks to the smart-card
// daemon over its socket.

#include "platform/pcsc.h"

#include <winscard.h>

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Our numbering is the service's; a mismatch here would change every code a caller sees.
static_assert(kPcscInvalidHandle == static_cast<PcscResult>(SCARD_E_INVALID_HANDLE));
static_assert(kPcscNoService == static_cast<PcscResult>(SCARD_E_NO_SERVICE));
static_assert(kPcscServiceStopped == static_cast<PcscResult>(SCARD_E_SERVICE_STOPPED));
static_assert(kPcscCommError == static_cast<PcscResult>(SCARD_F_COMM_ERROR));
static_assert(kPcscNoReadersAvailable == static_cast<PcscResult>(SCARD_E_NO_READERS_AVAILABLE));
static_assert(kPcscRemovedCard == static_cast<PcscResult>(SCARD_W_REMOVED_CARD));
static_assert(kPcscResetCard == static_cast<PcscResult>(SCARD_W_RESET_CARD));
static_assert(kPcscNoSmartcard == static_cast<PcscResult>(SCARD_E_NO_SMARTCARD));
static_assert(kPcscTimeout == static_cast<PcscResult>(SCARD_E_TIMEOUT));
// Callers pass their protocol masks straight into SCardConnect and SCardReconnect and get the
// chosen protocol back unchanged, so these bit values must be the library's own.
static_assert(kPcscProtocolT0 == SCARD_PROTOCOL_T0 && kPcscProtocolT1 == SCARD_PROTOCOL_T1);
// Reader-state bits travel both ways without translation: currentState goes into dwCurrentState
// and dwEventState comes back as eventState.
static_assert(kPcscStatePresent == SCARD_STATE_PRESENT && kPcscStateEmpty == SCARD_STATE_EMPTY);
static_assert(kPcscStateChanged == SCARD_STATE_CHANGED && kPcscStateUnknown == SCARD_STATE_UNKNOWN);

// The library's LONG code is widened through an unsigned 64-bit value before it becomes a
// PcscResult, so the result keeps the code's bit pattern rather than depending on the sign of
// LONG; SCARD_S_SUCCESS, which is zero, stays zero.
PcscResult Code(LONG rv) { return static_cast<PcscResult>(static_cast<std::uint64_t>(rv)); }

class LinuxPcsc final : public Pcsc {
 public:
  PcscResult EstablishContext(PcscScope scope, PcscContext& context) override {
    SCARDCONTEXT handle = 0;
    const LONG rv = SCardEstablishContext(
        scope == PcscScope::kSystem ? SCARD_SCOPE_SYSTEM : SCARD_SCOPE_USER, nullptr, nullptr,
        &handle);
    // The caller's context is written only on success, so after a failure it still holds whatever
    // the caller put there.
    if (rv == SCARD_S_SUCCESS) context = static_cast<PcscContext>(handle);
    return Code(rv);
  }

  PcscResult ReleaseContext(PcscContext context) override {
    return Code(SCardReleaseContext(static_cast<SCARDCONTEXT>(context)));
  }

  // On success *list points to the library-allocated multi-string of reader names, which the
  // caller must hand back through FreeMemory with the same context. On failure *list is null.
  PcscResult ListReaders(PcscContext context, const char** list) override {
    LPSTR names = nullptr;
    DWORD length = SCARD_AUTOALLOCATE;
    // With SCARD_AUTOALLOCATE the buffer argument receives a pointer to the new list.
    const LONG rv = SCardListReaders(static_cast<SCARDCONTEXT>(context), nullptr,
                                     reinterpret_cast<LPSTR>(&names), &length);
    *list = rv == SCARD_S_SUCCESS ? names : nullptr;
    return Code(rv);
  }

  PcscResult FreeMemory(PcscContext context, const char* memory) override {
    return Code(SCardFreeMemory(static_cast<SCARDCONTEXT>(context), memory));
  }

  PcscResult Connect(PcscContext context, const char* reader, PcscShare share,
                     std::uint32_t protocols, PcscCard& card,
                     std::uint32_t& activeProtocol) override {
    SCARDHANDLE handle = 0;
    DWORD active = 0;
    const LONG rv = SCardConnect(
        static_cast<SCARDCONTEXT>(context), reader,
        share == PcscShare::kShared ? SCARD_SHARE_SHARED : SCARD_SHARE_EXCLUSIVE, protocols,
        &handle, &active);
    // Card and protocol are written only on success, so after a failure the caller's values are
    // untouched.
    if (rv == SCARD_S_SUCCESS) {
      card = static_cast<PcscCard>(handle);
      activeProtocol = static_cast<std::uint32_t>(active);
    }
    return Code(rv);
  }

  PcscResult Disconnect(PcscCard card) override {
    // SCARD_LEAVE_CARD leaves the card as it is, with no reset or power-down on disconnect.
    return Code(SCardDisconnect(static_cast<SCARDHANDLE>(card), SCARD_LEAVE_CARD));
  }

  PcscResult Status(PcscCard card, PcscCardStatus& status) override {
    // readerLength and atrLength go in as buffer capacities and come back as the lengths the
    // library filled.
    char reader[1024];
    DWORD readerLength = sizeof reader;
    BYTE atr[MAX_ATR_SIZE];
    DWORD atrLength = sizeof atr;
    DWORD state = 0, protocol = 0;
    const LONG rv = SCardStatus(static_cast<SCARDHANDLE>(card), reader, &readerLength, &state,
                                &protocol, atr, &atrLength);
    if (rv == SCARD_S_SUCCESS) {
      // The length is clamped to the buffer, and strnlen stops at the first NUL, so a terminator
      // counted in readerLength is not stored in the string.
      status.reader.assign(reader, strnlen(reader, std::min<std::size_t>(readerLength, sizeof reader)));
      status.protocol = static_cast<std::uint32_t>(protocol);
      status.atr.assign(atr, atr + std::min<std::size_t>(atrLength, sizeof atr));
    }
    return Code(rv);
  }

  PcscResult Reconnect(PcscCard card, PcscShare share, std::uint32_t protocols,
                       PcscInitialization initialization, std::uint32_t& activeProtocol) override {
    // Only kReset and kUnpower change the card; any other initialization value leaves it as it is.
    const DWORD how = initialization == PcscInitialization::kReset     ? SCARD_RESET_CARD
                      : initialization == PcscInitialization::kUnpower ? SCARD_UNPOWER_CARD
                                                                       : SCARD_LEAVE_CARD;
    DWORD active = 0;
    const LONG rv = SCardReconnect(
        static_cast<SCARDHANDLE>(card),
        share == PcscShare::kShared ? SCARD_SHARE_SHARED : SCARD_SHARE_EXCLUSIVE, protocols, how,
        &active);
    if (rv == SCARD_S_SUCCESS) activeProtocol = static_cast<std::uint32_t>(active);
    return Code(rv);
  }

  PcscResult Transmit(PcscCard card, PcscPci pci, std::span<const std::uint8_t> command,
                      std::span<std::uint8_t> answer, std::size_t& answerLength) override {
    DWORD length = static_cast<DWORD>(answer.size());
    // Every pci value other than kT0 selects T1. A null receive PCI means the response header is
    // not wanted.
    const LONG rv = SCardTransmit(static_cast<SCARDHANDLE>(card),
                                  pci == PcscPci::kT0 ? SCARD_PCI_T0 : SCARD_PCI_T1,
                                  command.data(), static_cast<DWORD>(command.size()), nullptr,
                                  answer.data(), &length);
    // On failure the reported length is 0. On success it is clamped to the answer span, so callers
    // never read past their own buffer.
    answerLength = rv == SCARD_S_SUCCESS ? std::min<std::size_t>(length, answer.size()) : 0;
    return Code(rv);
  }

  PcscResult GetStatusChange(PcscContext context, std::uint32_t timeoutMs,
                             std::span<PcscReaderState> readers) override {
    // The vector value-initializes every other SCARD_READERSTATE field. Each szReader borrows the
    // caller's string, which must stay unchanged until the call returns.
    std::vector<SCARD_READERSTATE> states(readers.size());
    for (std::size_t i = 0; i < readers.size(); ++i) {
      states[i].szReader = readers[i].reader.c_str();
      states[i].dwCurrentState = readers[i].currentState;
    }
    const LONG rv = SCardGetStatusChange(static_cast<SCARDCONTEXT>(context), timeoutMs,
                                         states.data(), static_cast<DWORD>(states.size()));
    // Results are copied back whatever rv is, for example after kPcscTimeout, so callers must
    // check the returned code before trusting eventState.
    for (std::size_t i = 0; i < readers.size(); ++i) {
      readers[i].eventState = static_cast<std::uint32_t>(states[i].dwEventState);
      // cbAtr is clamped to rgbAtr, so a larger reported length never copies past the fixed array.
      const std::size_t atrLength = std::min<std::size_t>(states[i].cbAtr, sizeof states[i].rgbAtr);
      readers[i].atr.assign(states[i].rgbAtr, states[i].rgbAtr + atrLength);
    }
    return Code(rv);
  }
};

}  // namespace

// One function-local instance, built on first use, serves every caller. LinuxPcsc holds no state
// of its own, so sharing it adds no coupling beyond the library's.
Pcsc& RealPcsc() {
  static LinuxPcsc pcsc;
  return pcsc;
}

}  // namespace platform
