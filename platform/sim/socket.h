#pragma once
// Simulated TCP sockets: tests place peers at addresses and ports, script how each one
// answers the requests it receives (bytes in pieces that arrive after virtual pauses, the
// peer closing or breaking the connection), and read back every connection asked for and
// every byte sent. No packet leaves the process, so any address may be asked for.
//
// Time is the virtual clock given at construction: a receive that waits advances it up to
// the arrival of the next piece or by its whole limit, so no test waits for a real limit.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "platform/sim/clock.h"
#include "platform/socket.h"

namespace platform::sim {

using SocketBytes = std::vector<std::uint8_t>;

// One piece of a peer's answer. Its time is counted from the arrival of the piece before
// it, or from the request for the first piece.
struct SimSegment {
  enum class Kind {
    kData,   // `bytes` arrive
    kClose,  // the peer closes the connection: receives report kClosed from here on
    kBreak,  // the connection breaks: receives and sends fail from here on
  };
  SocketBytes bytes;
  std::uint32_t afterMs = 0;
  Kind kind = Kind::kData;
};
using SimAnswer = std::vector<SimSegment>;

// A peer listening at one address and port.
struct SimPeer {
  std::uint32_t address = 0x7F000001;
  std::uint16_t port = 0;
  bool refuse = false;  // connections are refused
  bool silent = false;  // connections never complete: connect waits out its limit
  // Answers to the requests (one send each), in order; when none is left, `answer` is asked,
  // and without it the request goes unanswered.
  std::deque<SimAnswer> answers;
  std::function<SimAnswer(const SocketBytes& request)> answer;
  int failSends = 0;  // the next N sends fail
};

class SimSockets final : public Sockets {
 public:
  explicit SimSockets(VirtualClock& clock) : clock_(clock) {}

  // Places a peer; returns its number for Peer().
  int AddPeer(SimPeer peer);
  SimPeer& Peer(int id) { return peers_.at(static_cast<std::size_t>(id)); }

  // An answer of one piece: the bytes, arriving at once.
  static SimAnswer Whole(SocketBytes bytes) { return {SimSegment{std::move(bytes)}}; }

  OsHandle Create() override;
  SocketIo Connect(OsHandle socket, std::uint32_t address, std::uint16_t port,
                   std::uint32_t limitMs) override;
  SocketIo Send(OsHandle socket, std::span<const std::uint8_t> data,
                std::uint32_t limitMs) override;
  SocketIo Receive(OsHandle socket, std::span<std::uint8_t> into, std::size_t* received,
                   std::uint32_t limitMs) override;
  bool Close(OsHandle socket) override;

  struct ConnectCall {
    std::uint32_t address;
    std::uint16_t port;
    std::uint32_t limitMs;
  };
  struct Connection {
    int peer = -1;                    // -1 until connected
    bool open = true;
    std::vector<SocketBytes> requests;  // every send, in order
    struct Arrival {
      std::uint64_t atMs;
      SimSegment segment;
    };
    std::deque<Arrival> arriving;       // scripted pieces not yet taken
  };

  // Sockets still open.
  std::size_t OpenCount() const;
  // The requests sent on the connection to peer `id` made last.
  std::vector<SocketBytes> RequestsTo(int id) const;

  std::vector<ConnectCall> connects;       // every connect asked for
  std::vector<std::uint32_t> receiveLimits;  // the limit of every receive
  std::map<OsHandle, Connection> sockets;  // every socket created
  bool failCreate = false;
  bool failClose = false;

 private:
  Connection* Find(OsHandle socket);

  VirtualClock& clock_;
  std::vector<SimPeer> peers_;
  // Far above any file descriptor, so that closing one for real never reaches a real one.
  OsHandle next_ = OsHandle{1} << 41;
};

}  // namespace platform::sim
