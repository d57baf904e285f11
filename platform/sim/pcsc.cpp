/*
 * Simulates a PC/SC service with readers, contexts and card connections, and logs each call's name
 * in `calls`. A connection keeps the reader's insertion and reset counts from when it was made,
 * and Check compares them with the reader's current counts to report a removed or reset card.
 * StopService moves live contexts and cards to dead sets, so later calls on them answer no-service
 * until they are released. Readers can also be detached, and per-call failures and per-reader
 * answers can be scripted.
 */
#include "platform/sim/pcsc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform::sim {

int SimPcsc::AddReader(SimPcscReader reader) {
  readers_.push_back(std::move(reader));
  return static_cast<int>(readers_.size() - 1);
}

void SimPcsc::AddReaders(int count) {
  for (int i = 0; i < count; ++i) {
    char name[32];
    // Names follow the reader's number: after two readers have been added, the next one is "Sim
    // Reader 02".
    std::snprintf(name, sizeof name, "Sim Reader %02d", static_cast<int>(readers_.size()));
    SimPcscReader reader;
    reader.name = name;
    AddReader(std::move(reader));
  }
}

void SimPcsc::RemoveCard(int id) {
  SimPcscReader& reader = Reader(id);
  if (!reader.cardPresent) return;
  reader.cardPresent = false;
  // Removals and insertions both bump the count, so a card taken out and put back no longer
  // matches connections made earlier.
  ++reader.insertions;
}

void SimPcsc::InsertCard(int id) {
  SimPcscReader& reader = Reader(id);
  // Inserting into a reader that already holds a card changes nothing.
  if (reader.cardPresent) return;
  reader.cardPresent = true;
  ++reader.insertions;
}

void SimPcsc::DetachReader(int id) { Reader(id).attached = false; }

void SimPcsc::AttachReader(int id) { Reader(id).attached = true; }

void SimPcsc::StopService() {
  running_ = false;
  deadContexts_.insert(contexts_.begin(), contexts_.end());
  contexts_.clear();
  // Each dead card keeps the context it belonged to, so releasing that context can drop it.
  for (const auto& [card, connection] : cards_) deadCards_[card] = connection.context;
  cards_.clear();
}

PcscResult SimPcsc::EstablishContext(PcscScope scope, PcscContext& context) {
  calls.push_back("EstablishContext");
  // The scope is recorded before any check, so failed attempts show in `scopes` too.
  scopes.push_back(scope);
  if (!running_) return kPcscNoService;
  if (establishFailure != kPcscSuccess) return establishFailure;
  context = nextContext_++;
  contexts_.insert(context);
  return kPcscSuccess;
}

PcscResult SimPcsc::ReleaseContext(PcscContext context) {
  calls.push_back("ReleaseContext");
  // The client forgets the context whatever the service answers.
  if (deadContexts_.erase(context) == 1) {
    std::erase_if(deadCards_, [&](const auto& entry) { return entry.second == context; });
    return kPcscNoService;
  }
  if (!running_) return kPcscNoService;
  if (contexts_.erase(context) == 0) return kPcscInvalidHandle;
  // A live release drops all of the context's connections before the scripted result is returned,
  // so even a scripted failure leaves the context released.
  std::erase_if(cards_, [&](const auto& entry) { return entry.second.context == context; });
  return releaseFailure;
}

PcscResult SimPcsc::ListReaders(PcscContext context, const char** list) {
  calls.push_back("ListReaders");
  *list = nullptr;
  if (!running_) return kPcscNoService;
  // The scripted failure takes precedence over the context checks.
  if (listFailure != kPcscSuccess) return listFailure;
  if (deadContexts_.contains(context)) return kPcscNoService;
  if (!contexts_.contains(context)) return kPcscInvalidHandle;
  std::size_t size = 1;
  // The list holds each attached name followed by a NUL, plus a final NUL: names "A" and "BC" need
  // 1 + 2 + 3 = 6 bytes, giving "A\0BC\0\0".
  for (const SimPcscReader& reader : readers_) size += reader.attached ? reader.name.size() + 1 : 0;
  // With no attached reader only the final NUL is counted, which means no readers are available.
  if (size == 1) return kPcscNoReadersAvailable;
  auto memory = std::make_unique<char[]>(size);
  char* at = memory.get();
  for (const SimPcscReader& reader : readers_) {
    if (!reader.attached) continue;
    std::memcpy(at, reader.name.c_str(), reader.name.size() + 1);
    at += reader.name.size() + 1;
  }
  *at = '\0';
  *list = memory.get();
  // The buffer stays owned here, keyed by its address, until FreeMemory hands it back.
  lists_.emplace(memory.get(), std::move(memory));
  return kPcscSuccess;
}

PcscResult SimPcsc::FreeMemory(PcscContext context, const char* memory) {
  calls.push_back("FreeMemory");
  // Allocations are the context's: once it is released they can no longer be handed back.
  if (!contexts_.contains(context) && !deadContexts_.contains(context)) return kPcscInvalidHandle;
  // A pointer that was not listed, or has already been freed, is an invalid parameter.
  return lists_.erase(memory) == 1 ? kPcscSuccess : kPcscInvalidParameter;
}

PcscResult SimPcsc::Connect(PcscContext context, const char* name, PcscShare share,
                            std::uint32_t protocols, PcscCard& card,
                            std::uint32_t& activeProtocol) {
  calls.push_back("Connect");
  // The share mode and protocols are recorded before any check, including for failed connects.
  shares.push_back(share);
  offered.push_back(protocols);
  if (!running_ || deadContexts_.contains(context)) return kPcscNoService;
  if (!contexts_.contains(context)) return kPcscInvalidHandle;
  auto reader = std::find_if(readers_.begin(), readers_.end(),
                             [&](const SimPcscReader& r) { return r.attached && r.name == name; });
  if (reader == readers_.end()) return kPcscUnknownReader;
  // The reader's scripted result is checked before card presence.
  if (reader->connectResult != kPcscSuccess) return reader->connectResult;
  if (!reader->cardPresent) return kPcscNoSmartcard;
  card = nextCard_++;
  activeProtocol = reader->protocol;
  cards_[card] = Connection{context, static_cast<std::size_t>(reader - readers_.begin()),
                            reader->insertions, reader->resets, reader->protocol};
  return kPcscSuccess;
}

// The service state and the scripted failure are checked before the card, so a scripted failure
// leaves the connection live.
PcscResult SimPcsc::Disconnect(PcscCard card) {
  calls.push_back("Disconnect");
  if (!running_) return kPcscNoService;
  if (disconnectFailure != kPcscSuccess) return disconnectFailure;
  if (deadCards_.erase(card) == 1) return kPcscNoService;
  return cards_.erase(card) == 1 ? kPcscSuccess : kPcscInvalidHandle;
}

PcscResult SimPcsc::Check(const Connection& connection) const {
  const SimPcscReader& reader = readers_[connection.reader];
  // A detached reader outranks a removed card, which in turn outranks a reset.
  if (!reader.attached) return kPcscReaderUnavailable;
  if (!reader.cardPresent || reader.insertions != connection.insertions) return kPcscRemovedCard;
  if (reader.resets != connection.resets) return kPcscResetCard;
  return kPcscSuccess;
}

PcscResult SimPcsc::Status(PcscCard card, PcscCardStatus& status) {
  calls.push_back("Status");
  if (!running_ || deadCards_.contains(card)) return kPcscNoService;
  auto connection = cards_.find(card);
  if (connection == cards_.end()) return kPcscInvalidHandle;
  if (const PcscResult lost = Check(connection->second); lost != kPcscSuccess) return lost;
  const SimPcscReader& reader = readers_[connection->second.reader];
  status.reader = reader.name;
  // The protocol is the connection's, as set by Connect or Reconnect, not the reader's current
  // one.
  status.protocol = connection->second.protocol;
  status.atr = reader.atr;
  return kPcscSuccess;
}

PcscResult SimPcsc::Reconnect(PcscCard card, PcscShare share, std::uint32_t protocols,
                              PcscInitialization initialization, std::uint32_t& activeProtocol) {
  calls.push_back("Reconnect");
  if (!running_ || deadCards_.contains(card)) return kPcscNoService;
  // Unlike Connect, these are recorded only once the service and card checks have passed.
  shares.push_back(share);
  offered.push_back(protocols);
  initializations.push_back(initialization);
  auto connection = cards_.find(card);
  if (connection == cards_.end()) return kPcscInvalidHandle;
  SimPcscReader& reader = readers_[connection->second.reader];
  if (!reader.cardPresent) return kPcscNoSmartcard;
  // A card taken out and put back, or reset by another connection, is reached again.
  if (initialization != PcscInitialization::kLeave) ++reader.resets;
  connection->second.insertions = reader.insertions;
  connection->second.resets = reader.resets;
  connection->second.protocol = reader.protocol;
  activeProtocol = reader.protocol;
  return kPcscSuccess;
}

PcscResult SimPcsc::Transmit(PcscCard card, PcscPci pci, std::span<const std::uint8_t> command,
                             std::span<std::uint8_t> answer, std::size_t& answerLength) {
  calls.push_back("Transmit");
  answerLength = 0;
  if (!running_ || deadCards_.contains(card)) return kPcscNoService;
  auto connection = cards_.find(card);
  if (connection == cards_.end()) return kPcscInvalidHandle;
  if (const PcscResult lost = Check(connection->second); lost != kPcscSuccess) return lost;
  SimPcscReader& reader = readers_[connection->second.reader];
  // A scripted failure is used up before the command is recorded, so failed commands are missing
  // from `received`.
  if (!reader.transmitFailures.empty()) {
    const PcscResult failure = reader.transmitFailures.front();
    reader.transmitFailures.pop_front();
    return failure;
  }
  const PcscBytes cmd(command.begin(), command.end());
  reader.received.push_back(cmd);
  reader.pcis.push_back(pci);
  PcscBytes reply;
  // Queued answers come first, then the answer function, and otherwise the status word 90 00.
  if (!reader.answers.empty()) {
    reply = std::move(reader.answers.front());
    reader.answers.pop_front();
  } else if (reader.answer) {
    reply = reader.answer(cmd);
  } else {
    reply = {0x90, 0x00};
  }
  // A reply that does not fit is dropped: a queued answer has already been removed, and
  // answerLength stays 0.
  if (reply.size() > answer.size()) return kPcscInsufficientBuffer;
  std::copy(reply.begin(), reply.end(), answer.begin());
  answerLength = reply.size();
  return kPcscSuccess;
}

std::uint32_t SimPcsc::StateOf(std::size_t index) const {
  const SimPcscReader& reader = readers_[index];
  std::uint32_t state = reader.cardPresent ? kPcscStatePresent : kPcscStateEmpty;
  const bool inUse = std::any_of(cards_.begin(), cards_.end(),
                                 [&](const auto& entry) { return entry.second.reader == index; });
  if (reader.cardPresent && inUse) state |= kPcscStateInUse;
  // The insertion count sits in the high 16 bits: a present card after one removal and one
  // insertion gives kPcscStatePresent | 2 << 16.
  return state | (reader.insertions << 16);
}

PcscResult SimPcsc::GetStatusChange(PcscContext context, std::uint32_t,
                                    std::span<PcscReaderState> states) {
  calls.push_back("GetStatusChange");
  if (!running_ || deadContexts_.contains(context)) return kPcscNoService;
  if (!contexts_.contains(context)) return kPcscInvalidHandle;
  bool changed = false;
  for (PcscReaderState& state : states) {
    if ((state.currentState & kPcscStateIgnore) != 0) {
      state.eventState = kPcscStateIgnore;
      continue;
    }
    // The plug-and-play entry carries the number of attached readers in its high 16 bits; with two
    // attached and a caller state of 0 it becomes 2 << 16 with the changed bit set.
    if (state.reader == kPcscPnpReader) {
      const auto count = static_cast<std::uint32_t>(std::count_if(
          readers_.begin(), readers_.end(), [](const SimPcscReader& r) { return r.attached; }));
      state.eventState = count << 16;
      if ((state.currentState >> 16) != count) {
        state.eventState |= kPcscStateChanged;
        changed = true;
      }
      continue;
    }
    auto reader = std::find_if(readers_.begin(), readers_.end(), [&](const SimPcscReader& r) {
      return r.attached && r.name == state.reader;
    });
    // An unknown reader stops the loop at once, and entries before it keep their updated event
    // states.
    if (reader == readers_.end()) {
      state.eventState = kPcscStateUnknown | kPcscStateChanged;
      return kPcscUnknownReader;
    }
    const std::uint32_t now = StateOf(static_cast<std::size_t>(reader - readers_.begin()));
    state.eventState = now;
    state.atr = reader->cardPresent ? reader->atr : PcscBytes{};
    // The caller's changed bit is ignored in the comparison, so passing back the last event state
    // reads as unchanged.
    if (state.currentState == kPcscStateUnaware ||
        (state.currentState & ~kPcscStateChanged) != now) {
      state.eventState |= kPcscStateChanged;
      changed = true;
    }
  }
  // Nothing else can happen while the caller waits: an unchanged state is a time-out.
  return changed ? kPcscSuccess : kPcscTimeout;
}

}  // namespace platform::sim
