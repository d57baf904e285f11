/*
 * Sockets are simulated against scripted peers. Connect binds a socket to the first peer at the
 * given address and port. Send records each request and places the peer's answer segments on the
 * virtual clock, and Receive hands those segments out in order. Closed sockets stay in `sockets`
 * with open cleared, so tests can read their history while Find treats them as gone. Waiting past
 * a limit moves the virtual clock instead of taking real time.
 */
#include "platform/sim/socket.h"

#include <algorithm>

namespace platform::sim {

int SimSockets::AddPeer(SimPeer peer) {
  peers_.push_back(std::move(peer));
  return static_cast<int>(peers_.size() - 1);
}

SimSockets::Connection* SimSockets::Find(OsHandle socket) {
  const auto it = sockets.find(socket);
  // Unknown and closed handles both give null, so calls on them fail.
  return it == sockets.end() || !it->second.open ? nullptr : &it->second;
}

std::size_t SimSockets::OpenCount() const {
  return static_cast<std::size_t>(std::count_if(
      sockets.begin(), sockets.end(), [](const auto& entry) { return entry.second.open; }));
}

std::vector<SocketBytes> SimSockets::RequestsTo(int id) const {
  std::vector<SocketBytes> requests;
  for (const auto& [handle, connection] : sockets) {
    // When several connections went to one peer, the one with the highest handle wins: the map is
    // ordered by handle, and later entries overwrite earlier ones.
    if (connection.peer == id) requests = connection.requests;
  }
  return requests;
}

OsHandle SimSockets::Create() {
  if (failCreate) return kInvalidOsHandle;
  const OsHandle handle = next_++;
  sockets[handle] = Connection{};
  return handle;
}

SocketIo SimSockets::Connect(OsHandle socket, std::uint32_t address, std::uint16_t port,
                             std::uint32_t limitMs) {
  // Every attempt is recorded, even on an unknown or closed socket.
  connects.push_back({address, port, limitMs});
  Connection* connection = Find(socket);
  // A socket that is already connected cannot connect again.
  if (connection == nullptr || connection->peer >= 0) return SocketIo::kFailed;
  for (std::size_t i = 0; i < peers_.size(); ++i) {
    const SimPeer& peer = peers_[i];
    if (peer.address != address || peer.port != port) continue;
    // The first peer with a matching address and port decides. A silent peer uses up the whole
    // limit on the clock.
    if (peer.refuse) return SocketIo::kFailed;
    if (peer.silent) {
      clock_.Advance(limitMs);
      return SocketIo::kTimedOut;
    }
    connection->peer = static_cast<int>(i);
    return SocketIo::kOk;
  }
  return SocketIo::kFailed;  // nobody listens there: refused
}

SocketIo SimSockets::Send(OsHandle socket, std::span<const std::uint8_t> data, std::uint32_t) {
  Connection* connection = Find(socket);
  if (connection == nullptr || connection->peer < 0) return SocketIo::kFailed;
  // A break that has already arrived fails every later send; a break due later does not, yet.
  const bool broken = std::any_of(
      connection->arriving.begin(), connection->arriving.end(), [&](const Connection::Arrival& a) {
        return a.segment.kind == SimSegment::Kind::kBreak && a.atMs <= clock_.now;
      });
  SimPeer& peer = Peer(connection->peer);
  if (broken) return SocketIo::kFailed;
  // A failed send records no request and schedules no answer.
  if (peer.failSends > 0) {
    --peer.failSends;
    return SocketIo::kFailed;
  }
  connection->requests.emplace_back(data.begin(), data.end());
  SimAnswer answer;
  // Scripted answers are used in order. When they run out, the peer's function answers, and
  // without one nothing arrives.
  if (!peer.answers.empty()) {
    answer = std::move(peer.answers.front());
    peer.answers.pop_front();
  } else if (peer.answer) {
    answer = peer.answer(connection->requests.back());
  }
  // Delays add up from the send time, so segments after 0 and 20 ms arrive at now and now+20.
  std::uint64_t at = clock_.now;
  for (SimSegment& segment : answer) {
    at += segment.afterMs;
    connection->arriving.push_back({at, std::move(segment)});
  }
  return SocketIo::kOk;
}

SocketIo SimSockets::Receive(OsHandle socket, std::span<std::uint8_t> into,
                             std::size_t* received, std::uint32_t limitMs) {
  receiveLimits.push_back(limitMs);
  if (received != nullptr) *received = 0;
  Connection* connection = Find(socket);
  if (connection == nullptr || connection->peer < 0 || into.empty()) return SocketIo::kFailed;
  auto& arriving = connection->arriving;
  // With nothing due within the limit, the clock moves by the whole limit.
  if (arriving.empty() || arriving.front().atMs > clock_.now + limitMs) {
    clock_.Advance(limitMs);
    return SocketIo::kTimedOut;
  }
  Connection::Arrival& next = arriving.front();
  // The clock only moves forward, to the arrival when that lies ahead.
  clock_.now = std::max(clock_.now, next.atMs);
  switch (next.segment.kind) {
    case SimSegment::Kind::kClose:
      return SocketIo::kClosed;  // stays: the connection remains closed
    case SimSegment::Kind::kBreak:
      // A break is not removed either, so every later receive fails too.
      return SocketIo::kFailed;
    case SimSegment::Kind::kData:
      break;
  }
  SocketBytes& bytes = next.segment.bytes;
  // A receive takes from one data segment only. A segment larger than the buffer is handed out
  // over several receives.
  const std::size_t n = std::min(bytes.size(), into.size());
  std::copy_n(bytes.begin(), n, into.begin());
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  if (bytes.empty()) arriving.pop_front();
  if (received != nullptr) *received = n;
  return SocketIo::kOk;
}

bool SimSockets::Close(OsHandle socket) {
  Connection* connection = Find(socket);
  if (connection == nullptr) return false;
  // The socket counts as closed even when failClose makes the call report failure.
  connection->open = false;
  return !failClose;
}

}  // namespace platform::sim
