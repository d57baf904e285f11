#pragma once
// A simulated PC/SC service: any number of readers with scripted cards, cards that are
// inserted and removed, and service calls that fail with chosen codes. It behaves like the
// real service where the transport relies on it: connecting to an empty reader fails,
// releasing a context ends every connection made under it, a card taken out fails its
// connections until they are made again, a reset by one connection fails the others' next
// calls with kPcscResetCard until they reconnect, readers come and go (watched through the
// plug-and-play name), the service stops and starts again, and reader lists are real allocations that must be
// handed back (a list freed twice or used after freeing shows under the sanitizers).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/pcsc.h"

namespace platform::sim {

using PcscBytes = std::vector<std::uint8_t>;

struct SimPcscReader {
  std::string name;
  bool attached = true;  // listed by the service (DetachReader: unplugged)
  bool cardPresent = true;
  PcscBytes atr = {0x3B, 0x80, 0x80, 0x01, 0x01};
  std::uint32_t protocol = kPcscProtocolT1;  // what a connect negotiates
  PcscResult connectResult = kPcscSuccess;   // a connect fails with this when it is not 0

  // The card: answers (data and status word) given in order, one per transmission; with none
  // left, `answer` is asked; without it the card answers 90 00.
  std::deque<PcscBytes> answers;
  std::function<PcscBytes(const PcscBytes& command)> answer;
  // The next transmissions fail with these codes, one each, before the card sees them.
  std::deque<PcscResult> transmitFailures;

  // What the card received, in order, and the control block of each transmission.
  std::vector<PcscBytes> received;
  std::vector<PcscPci> pcis;

  std::uint32_t insertions = 0;  // card insertions and removals seen (high 16 bits of a state)
  std::uint32_t resets = 0;      // warm and cold resets by reconnections
};

class SimPcsc final : public Pcsc {
 public:
  // Adds a reader at the end of the service's list; returns its number for Reader().
  int AddReader(SimPcscReader reader);
  // `count` readers named "Sim Reader 00" … with a card each.
  void AddReaders(int count);
  SimPcscReader& Reader(int id) { return readers_.at(static_cast<std::size_t>(id)); }
  // Takes the card out: its connections fail with kPcscRemovedCard from now on, also after
  // a card is put back.
  void RemoveCard(int id);
  void InsertCard(int id);
  // Unplugs the reader (it leaves the service's list; its connections fail) and plugs it
  // back in (it returns at its old place in the list).
  void DetachReader(int id);
  void AttachReader(int id);
  // The service stops (every call answers kPcscNoService; calls through the contexts and
  // connections made before fail with kPcscNoService even after it starts again), starts
  // again (new contexts work), or both.
  void StopService();
  void StartService() { running_ = true; }
  void RestartService() {
    StopService();
    StartService();
  }

  PcscResult EstablishContext(PcscScope scope, PcscContext& context) override;
  PcscResult ReleaseContext(PcscContext context) override;
  PcscResult ListReaders(PcscContext context, const char** list) override;
  PcscResult FreeMemory(PcscContext context, const char* memory) override;
  PcscResult Connect(PcscContext context, const char* reader, PcscShare share,
                     std::uint32_t protocols, PcscCard& card,
                     std::uint32_t& activeProtocol) override;
  PcscResult Disconnect(PcscCard card) override;
  PcscResult Status(PcscCard card, PcscCardStatus& status) override;
  PcscResult Reconnect(PcscCard card, PcscShare share, std::uint32_t protocols,
                       PcscInitialization initialization, std::uint32_t& activeProtocol) override;
  PcscResult Transmit(PcscCard card, PcscPci pci, std::span<const std::uint8_t> command,
                      std::span<std::uint8_t> answer, std::size_t& answerLength) override;
  PcscResult GetStatusChange(PcscContext context, std::uint32_t timeoutMs,
                             std::span<PcscReaderState> readers) override;

  // Service-wide failures: the call answers the code when it is not 0 (and does nothing).
  PcscResult establishFailure = kPcscSuccess;
  PcscResult listFailure = kPcscSuccess;
  PcscResult disconnectFailure = kPcscSuccess;
  PcscResult releaseFailure = kPcscSuccess;

  // Every call by name ("EstablishContext", "ListReaders", "FreeMemory", "Connect",
  // "Status", "Reconnect", "Transmit", "Disconnect", "ReleaseContext", "GetStatusChange"), in
  // order.
  std::vector<std::string> calls;
  std::vector<PcscScope> scopes;        // of every EstablishContext
  std::vector<PcscShare> shares;        // of every Connect
  std::vector<std::uint32_t> offered;   // protocols offered by every Connect and Reconnect
  std::vector<PcscInitialization> initializations;  // of every Reconnect

  // Contexts and connections the client holds, live or dead.
  std::size_t LiveContexts() const { return contexts_.size() + deadContexts_.size(); }
  std::size_t LiveConnections() const { return cards_.size() + deadCards_.size(); }
  std::size_t LiveLists() const { return lists_.size(); }

 private:
  struct Connection {
    PcscContext context;
    std::size_t reader;
    std::uint32_t insertions;  // of the reader when connected
    std::uint32_t resets;      // of the reader when connected
    std::uint32_t protocol;    // active protocol
  };
  std::uint32_t StateOf(std::size_t reader) const;
  // Success, or why the connection no longer reaches its card (removed, reset by another).
  PcscResult Check(const Connection& connection) const;

  std::vector<SimPcscReader> readers_;
  bool running_ = true;
  std::set<PcscContext> contexts_;
  std::map<PcscCard, Connection> cards_;
  // Made before the service last stopped: the client holds them, the service knows none.
  std::set<PcscContext> deadContexts_;
  std::map<PcscCard, PcscContext> deadCards_;
  std::map<const char*, std::unique_ptr<char[]>> lists_;
  PcscContext nextContext_ = 0x5C000001;
  PcscCard nextCard_ = 0x5D000001;
};

}  // namespace platform::sim
