/*
 * Simulates named pipes for tests. Created and connected handles map to a pipe's short name, and
 * scripted connect outcomes, read deliveries and written bytes are kept per name rather than per
 * handle. Every call appends a step to `log` before doing anything else, even for unknown handles.
 * Time-outs advance the optional virtual clock by the call's limit.
 */
#include "platform/sim/named_pipe.h"

#include <algorithm>
#include <cstring>

namespace platform::sim {
namespace {

constexpr std::string_view kPipePrefix = "\\\\.\\pipe\\";

std::string ShortName(std::string_view pipeName) {
  // Names without the pipe prefix are used as they are.
  if (pipeName.substr(0, kPipePrefix.size()) == kPipePrefix) pipeName.remove_prefix(kPipePrefix.size());
  return std::string(pipeName);
}

}  // namespace

OsHandle SimNamedPipe::OpenConnected(const std::string& name) {
  // Handles count up from 2000 and are never reused.
  const OsHandle h = next_++;
  names_[h] = name;
  return h;
}

std::string SimNamedPipe::NameOf(OsHandle handle) const {
  const auto it = names_.find(handle);
  // An unknown or closed handle logs as "?", so its steps still show in the log.
  return it == names_.end() ? std::string("?") : it->second;
}

SimNamedPipe::Bytes SimNamedPipe::Written(const std::string& name) const {
  const auto it = written_.find(name);
  return it == written_.end() ? Bytes{} : it->second;
}

OsHandle SimNamedPipe::Create(const std::string& inFolder, std::string_view pipeName) {
  const std::string name = ShortName(pipeName);
  // The folder is recorded even when the create then fails.
  folder = inFolder;
  // A name on the uncreatable list fails every time; the failure counter also counts down when
  // both apply.
  if (createFailures > 0 ||
      std::find(uncreatable.begin(), uncreatable.end(), name) != uncreatable.end()) {
    if (createFailures > 0) --createFailures;
    log.push_back("create " + name + " failed");
    return kInvalidOsHandle;
  }
  log.push_back("create " + name);
  return OpenConnected(name);
}

PipeIo SimNamedPipe::Connect(OsHandle handle, std::uint32_t limitMs) {
  const std::string name = NameOf(handle);
  log.push_back("connect " + name);
  // Indexing the map creates an empty queue, so an unscripted pipe connects with kOk.
  auto& queue = connects_[name];
  PipeIo outcome = PipeIo::kOk;
  if (!queue.empty()) {
    outcome = queue.front();
    queue.pop_front();
  }
  if (outcome == PipeIo::kTimedOut) Pass(limitMs);
  return outcome;
}

PipeIo SimNamedPipe::Read(OsHandle handle, void* buffer, std::uint32_t count,
                          std::uint32_t* read, std::uint32_t limitMs) {
  if (read != nullptr) *read = 0;
  const std::string name = NameOf(handle);
  log.push_back("read " + name + " " + std::to_string(count));
  // The queue is looked up by name before the handle check, so a closed handle's log line and
  // queue entry still appear.
  auto& queue = reads_[name];
  if (names_.count(handle) == 0) return PipeIo::kFailed;
  if (queue.empty()) {  // the service sends nothing
    Pass(limitMs);
    return PipeIo::kTimedOut;
  }
  Delivery& next = queue.front();
  if (next.outcome != PipeIo::kOk) {
    const PipeIo outcome = next.outcome;
    queue.pop_front();
    if (outcome == PipeIo::kTimedOut) Pass(limitMs);
    return outcome;
  }
  // A partial read leaves the rest queued: 10 queued bytes read with a count of 4 deliver 4 and
  // keep 6 for the next read.
  const std::size_t n = std::min<std::size_t>(count, next.bytes.size());
  if (n != 0) std::memcpy(buffer, next.bytes.data(), n);
  next.bytes.erase(next.bytes.begin(), next.bytes.begin() + static_cast<std::ptrdiff_t>(n));
  if (next.bytes.empty()) queue.pop_front();
  if (read != nullptr) *read = static_cast<std::uint32_t>(n);
  return PipeIo::kOk;
}

bool SimNamedPipe::Write(OsHandle handle, const void* data, std::uint32_t count,
                         std::uint32_t) {
  const std::string name = NameOf(handle);
  log.push_back("write " + name);
  if (failWrites || names_.count(handle) == 0) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  // Bytes are appended per name, so writes through several handles of one pipe join in a single
  // buffer.
  auto& sink = written_[name];
  sink.insert(sink.end(), p, p + count);
  return true;
}

bool SimNamedPipe::Flush(OsHandle handle) {
  log.push_back("flush " + NameOf(handle));
  return names_.count(handle) != 0;
}

bool SimNamedPipe::Disconnect(OsHandle handle) {
  log.push_back("disconnect " + NameOf(handle));
  // The handle is recorded even when the disconnect is scripted to fail, and it stays open.
  disconnected.push_back(handle);
  return !failDisconnect;
}

bool SimNamedPipe::Close(OsHandle handle) {
  log.push_back("close " + NameOf(handle));
  // A second close of the same handle returns false.
  return names_.erase(handle) != 0;
}

PipeTurn SimNamedPipe::TakeTurn(const std::string&, std::string_view pipeName, OsHandle* turn) {
  log.push_back("turn " + ShortName(pipeName));
  if (busyTurns > 0) {
    --busyTurns;
    *turn = kInvalidOsHandle;
    return PipeTurn::kBusy;
  }
  *turn = 1;
  return PipeTurn::kTaken;
}

void SimNamedPipe::EndTurn(OsHandle) { log.push_back("end turn"); }

}  // namespace platform::sim
