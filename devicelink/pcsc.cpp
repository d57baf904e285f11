// PC/SC transport: the open by reader number, the exchange with its automatic GET RESPONSE,
// and the close of the card connection and the shared context (see pcsc.h).

#include "devicelink/pcsc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "devicelink/last_error.h"
#include "devicelink/result_source.h"
#include "devicelink/state.h"
#include "devicelink/status.h"
#include "devicelink/trace.h"

namespace devicelink {
namespace {

// The largest answer the transport receives (data and status word).
constexpr std::size_t kAnswerBufferSize = 3000;
constexpr std::uint8_t kMoreDataSw1 = 0x61;

// Protocol numbers of DeviceHandle::activeProtocol.
constexpr std::uint32_t kProtocolT0 = 1;
constexpr std::uint32_t kProtocolT1 = 2;

platform::Pcsc& Service() { return *GetState().platform.pcsc; }
PcscState& Pcsc() { return GetState().pcsc; }

void Say(const char* line) {
  if (Pcsc().diagnostics) Pcsc().diagnostics(line);
}

// Sets the reason: the call and the service's code by name ("SCardConnect Reader 0:
// SCARD_E_NO_SMARTCARD").
void SetReason(const std::string& call, const std::string& object, platform::PcscResult result) {
  const char* name = platform::PcscResultName(result);
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
  std::string reason = call + (object.empty() ? "" : " " + object) + ": " + (name != nullptr ? name : code);
  if (result == platform::kPcscNoService) reason = "pcscd is not running (" + reason + ")";
  SetLastError(std::move(reason));
}

// Says "Failed <call>" on the diagnostic line and sets the reason.
void Failed(const std::string& call, const std::string& object, platform::PcscResult result) {
  Say(("Failed " + call + "\n").c_str());
  SetReason(call, object, result);
}

// Hands the last reader list back to the service and empties the table that pointed into it.
void ForgetReaderList() {
  PcscState& state = Pcsc();
  if (state.readerList != nullptr) Service().FreeMemory(state.context, state.readerList);
  state.readerList = nullptr;
  state.readers.fill(nullptr);
  state.readerCount = 0;
}

// Lists the readers anew and enters up to kPcscMaxReaders names into the table; the
// service's result.
platform::PcscResult ListReaders() {
  PcscState& state = Pcsc();
  // The list of the previous open is no longer needed: hand it back before listing again
  // rather than keeping one list per open until the context is released.
  ForgetReaderList();
  const char* list = nullptr;
  if (const platform::PcscResult result = Service().ListReaders(state.context, &list);
      result != platform::kPcscSuccess) {
    return result;
  }
  state.readerList = list;
  for (const char* name = list; name != nullptr && *name != '\0' &&
                                state.readerCount < kPcscMaxReaders;
       name += std::strlen(name) + 1) {
    state.readers[state.readerCount++] = name;
  }
  return platform::kPcscSuccess;
}

// Establishes the process's context and records it; the service's result.
platform::PcscResult EstablishContext() {
  PcscState& state = Pcsc();
  platform::PcscContext context = 0;
  const platform::PcscResult result =
      Service().EstablishContext(platform::PcscScope::kSystem, context);
  if (result != platform::kPcscSuccess) return result;
  state.context = context;
  state.hasContext = true;
  return result;
}

// Releases the recorded context and forgets it, whatever the release answers: the service's
// client library forgets a context it is asked to release even when the release fails, so a
// context kept after a failed release could never be used or released again. The reader
// list goes first, while the context that allocated it still exists.
platform::PcscResult ReleaseContext() {
  PcscState& state = Pcsc();
  ForgetReaderList();
  const platform::PcscResult result = Service().ReleaseContext(state.context);
  state.hasContext = false;
  state.context = 0;
  return result;
}

// Codes by which a call through the recorded context says that the service it was made with
// is gone (stopped, or restarted since: a restarted service knows none of the old contexts).
bool ServiceGone(platform::PcscResult result) {
  return result == platform::kPcscNoService || result == platform::kPcscServiceStopped ||
         result == platform::kPcscInvalidHandle || result == platform::kPcscCommError;
}

const char* ProtocolLine(std::uint32_t protocol) {
  if (protocol == kProtocolT0) return "Active protocol T0\n";
  if (protocol == kProtocolT1) return "Active protocol T1\n";
  return "Active protocol unnegotiated or unknown\n";
}

// One transmission; writes the diagnostic when it fails.
platform::PcscResult Transmit(const DeviceHandle* handle, std::span<const std::uint8_t> command,
                              std::span<std::uint8_t> answer, std::size_t& length) {
  const platform::PcscPci pci =
      handle->activeProtocol == kProtocolT0 ? platform::PcscPci::kT0 : platform::PcscPci::kT1;
  TraceFrame(TraceDirection::kToReader, "pcsc", command);
  const platform::PcscResult result =
      Service().Transmit(static_cast<platform::PcscCard>(handle->cardHandle), pci, command,
                         answer, length);
  if (result != platform::kPcscSuccess) {
    length = 0;
    Failed("SCardTransmit", "", result);
    return result;
  }
  TraceFrame(TraceDirection::kFromReader, "pcsc", answer.first(length));
  return result;
}

}  // namespace

void WriteLineToStdout(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

DeviceHandle* PcscOpen(const char* name, std::uint32_t, std::uint32_t) {
  // The character after "ccid" is the reader number, 1 to 9; the rest of the name is ignored.
  if (name == nullptr || std::strlen(name) < 5 || name[4] < '1' || name[4] > '9') {
    SetLastError("a PC/SC reader is named ccid1 to ccid9");
    return kInvalidDeviceHandle;
  }
  const std::size_t number = static_cast<std::size_t>(name[4] - '0');

  PcscState& state = Pcsc();
  platform::Pcsc& service = Service();
  if (!state.hasContext) {
    if (const platform::PcscResult result = EstablishContext();
        result != platform::kPcscSuccess) {
      Failed("SCardEstablishContext", "", result);
      return kInvalidDeviceHandle;
    }
  }
  platform::PcscResult listed = ListReaders();
  if (ServiceGone(listed)) {
    // The context belongs to a service that has stopped or restarted: drop it (its release
    // fails, as expected, and frees the client's side of it), then start over once with a
    // new one.
    ReleaseContext();
    if (const platform::PcscResult result = EstablishContext();
        result != platform::kPcscSuccess) {
      Failed("SCardEstablishContext", "", result);
      return kInvalidDeviceHandle;
    }
    listed = ListReaders();
  }
  if (listed != platform::kPcscSuccess) {
    Failed("SCardListReaders", "", listed);
    return kInvalidDeviceHandle;
  }
  if (state.readerCount == 0 || number > state.readerCount) {
    SetLastError("pcscd lists " + std::to_string(state.readerCount) + " reader" +
                 (state.readerCount == 1 ? "" : "s") + ", no reader " + std::to_string(number));
    return kInvalidDeviceHandle;
  }

  platform::PcscCard card = 0;
  std::uint32_t protocol = 0;
  const platform::PcscResult connected =
      service.Connect(state.context, state.readers[number - 1], platform::PcscShare::kShared,
                      platform::kPcscProtocolT0 | platform::kPcscProtocolT1, card, protocol);
  if (connected != platform::kPcscSuccess) {
    Failed("SCardConnect", std::string("\"") + state.readers[number - 1] + "\"", connected);
    return kInvalidDeviceHandle;
  }
  // Until a record refers to the connection, a failure (no memory for the record, or in the
  // diagnostic sink) ends the connection instead of leaking it.
  try {
    Say(ProtocolLine(protocol));
  } catch (...) {
    service.Disconnect(card);
    throw;
  }
  DeviceHandle* handle = GetState().transports.newRecord();
  if (handle == nullptr) {
    service.Disconnect(card);
    Say("ERROR_OUTOFMEMORY\n");
    return kInvalidDeviceHandle;
  }
  handle->kind = kKindPcsc;
  handle->cardHandle = static_cast<std::intptr_t>(card);
  handle->activeProtocol = protocol;
  return handle;
}

std::uint32_t PcscExchange(DeviceHandle* handle, std::uint32_t cmdLen, const std::uint8_t* cmd,
                           std::uint32_t* respLen, std::span<std::uint8_t> resp) {
  *respLen = 0;
  if (!resp.empty()) resp[0] = 0;
  if (cmd == nullptr && cmdLen != 0) return kStatusFailure;

  std::uint8_t answer[kAnswerBufferSize];
  std::size_t length = 0;
  platform::PcscResult result = Transmit(handle, {cmd, cmdLen}, answer, length);
  if (result != platform::kPcscSuccess) return result;
  if (length < 2) return kStatusPcscShortAnswer;

  // An answer of only 61 xx announces xx bytes: fetch them with GET RESPONSE.
  if (length == 2 && answer[0] == kMoreDataSw1 && Pcsc().autoGetResponse) {
    const std::uint8_t getResponse[5] = {0x00, 0xC0, 0x00, 0x00, answer[1]};
    result = Transmit(handle, getResponse, answer, length);
    if (result != platform::kPcscSuccess) return result;
    if (length < 2) return kStatusPcscShortAnswer;
  }

  const std::uint32_t statusWord =
      static_cast<std::uint32_t>(answer[length - 2]) << 8 | answer[length - 1];
  if (!CopyResponse(resp, answer, length - 2, respLen)) return kStatusResponseTooLarge;
  return FromCard(statusWord);
}

std::int32_t PcscCardAtr(DeviceHandle* handle, std::span<std::uint8_t> atr, std::size_t* atrLen) {
  *atrLen = 0;
  platform::PcscCardStatus status;
  const platform::PcscResult result =
      Service().Status(static_cast<platform::PcscCard>(handle->cardHandle), status);
  if (result != platform::kPcscSuccess) {
    SetReason("SCardStatus", "", result);
    return static_cast<std::int32_t>(result);
  }
  if (status.atr.size() > atr.size()) {
    SetLastError("the ATR has " + std::to_string(status.atr.size()) + " bytes, the buffer " +
                 std::to_string(atr.size()));
    return static_cast<std::int32_t>(platform::kPcscInsufficientBuffer);
  }
  std::copy(status.atr.begin(), status.atr.end(), atr.begin());
  *atrLen = status.atr.size();
  return 0;
}

std::int32_t PcscResetCard(DeviceHandle* handle, bool cold) {
  std::uint32_t protocol = 0;
  const platform::PcscResult result = Service().Reconnect(
      static_cast<platform::PcscCard>(handle->cardHandle), platform::PcscShare::kShared,
      platform::kPcscProtocolT0 | platform::kPcscProtocolT1,
      cold ? platform::PcscInitialization::kUnpower : platform::PcscInitialization::kReset,
      protocol);
  if (result != platform::kPcscSuccess) {
    SetReason("SCardReconnect", "", result);
    return static_cast<std::int32_t>(result);
  }
  // The card may answer the reset with another protocol: exchanges follow it.
  handle->activeProtocol = protocol;
  return 0;
}

std::int32_t PcscDisconnect(DeviceHandle* handle) {
  const platform::PcscResult result =
      Service().Disconnect(static_cast<platform::PcscCard>(handle->cardHandle));
  if (result != platform::kPcscSuccess) Say("Failed SCardDisconnect\n");
  return static_cast<std::int32_t>(result);
}

std::int32_t PcscRelease() {
  if (!Pcsc().hasContext) return 0;
  const platform::PcscResult result = ReleaseContext();
  if (result != platform::kPcscSuccess) Say("Failed SCardReleaseContext\n");
  return static_cast<std::int32_t>(result);
}

}  // namespace devicelink
