/*
 * One port is played with a single handle at a time: Open gives a new handle only while none is
 * open, and every other call checks it through Mine. Writes go to `line` and mark that the host
 * has spoken. The next Read then places the next scripted turn's chunks on the virtual clock.
 * Reads take bytes from the receive queue, or advance the clock by the time-out when nothing
 * arrives in time.
 */
#include "platform/sim/serial_port.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace platform::sim {

// Injected bytes are ready at once and queue ahead of any answer released later.
void SimSerialPort::Inject(Bytes bytes) { input_.push_back({std::move(bytes), clock_->now}); }

OsHandle SimSerialPort::Open(const std::string& devicePath) {
  openedPaths.push_back(devicePath);
  // The path is recorded even when the open is refused.
  if (refuseOpen || open) return kInvalidOsHandle;  // missing, or held by another handle
  open = true;
  released = false;
  // A new handle per open makes a handle from an earlier open fail Mine. The time-out restarts at
  // zero, so reads return at once until SetReadTimeout.
  ++handle_;
  readTimeoutMs_ = 0;
  wroteSinceTurn_ = false;
  return handle_;
}

bool SimSerialPort::GetSettings(OsHandle handle, SerialSettings& out) {
  if (failGetSettings || !Mine(handle)) return false;
  out = settings;
  return true;
}

bool SimSerialPort::SetSettings(OsHandle handle, const SerialSettings& in) {
  // A baud of zero is refused, and the settings and history stay unchanged.
  if (failSetSettings || !Mine(handle) || in.baud == 0) return false;
  events.push_back({"settings " + std::to_string(in.baud), clock_->now});
  settings = in;
  applied.push_back(in);
  return true;
}

bool SimSerialPort::Purge(OsHandle handle) {
  if (!Mine(handle)) return false;
  ++purges;
  events.push_back({"purge", clock_->now});
  // Chunks of released answers not yet read are discarded too; scripted turns not yet released
  // stay.
  input_.clear();
  return true;
}

bool SimSerialPort::Release(OsHandle handle) {
  if (!Mine(handle)) return false;
  released = true;
  return true;
}

bool SimSerialPort::Write(OsHandle handle, const void* data, std::uint32_t count,
                          std::uint32_t* written) {
  if (written != nullptr) *written = 0;
  if (!Mine(handle)) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  line.insert(line.end(), p, p + count);
  writeSizes.push_back(count);
  events.push_back({"write " + std::to_string(count), clock_->now});
  wroteSinceTurn_ = true;
  if (written != nullptr) *written = count;
  return true;
}

bool SimSerialPort::Read(OsHandle handle, void* buffer, std::uint32_t count,
                         std::uint32_t* read) {
  if (read != nullptr) *read = 0;
  if (!Mine(handle)) return false;
  ++reads;
  if (hungUp) {
    // A failed read costs no real waiting, but a loop that kept reading would spin: each one
    // moves the clock by a millisecond, so that such a loop still ends at its limit.
    clock_->Advance(1);
    return false;
  }
  // A zero-byte read neither releases a turn nor moves the clock.
  if (count == 0) return true;

  // The reader answers what the host wrote since its last turn.
  if (wroteSinceTurn_ && !turns_.empty()) {
    // Chunk delays add up: chunks after 0, 5 and 10 ms arrive at now, now+5 and now+15. An empty
    // chunk adds its delay without queueing bytes.
    std::uint64_t at = clock_->now;
    for (auto& chunk : turns_.front()) {
      at += chunk.afterMs;
      if (!chunk.bytes.empty()) input_.push_back({std::move(chunk.bytes), at});
    }
    turns_.pop_front();
    wroteSinceTurn_ = false;
  }

  // With nothing ready within the time-out, the clock jumps by the whole time-out and the read
  // succeeds with no bytes.
  if (input_.empty() || input_.front().readyAt > clock_->now + readTimeoutMs_) {
    clock_->Advance(readTimeoutMs_);
    ++timeouts;
    return true;
  }
  Pending& next = input_.front();
  // Otherwise the clock moves only to the arrival, so a chunk 3 ms away under a 100 ms time-out
  // costs 3 ms.
  if (next.readyAt > clock_->now) clock_->Advance(next.readyAt - clock_->now);
  // A read takes from one chunk only, even if the next is ready. What remains of a partly read
  // chunk stays at the front.
  const std::size_t n = std::min<std::size_t>(count, next.bytes.size());
  std::memcpy(buffer, next.bytes.data(), n);
  next.bytes.erase(next.bytes.begin(), next.bytes.begin() + static_cast<std::ptrdiff_t>(n));
  if (next.bytes.empty()) input_.pop_front();
  if (read != nullptr) *read = static_cast<std::uint32_t>(n);
  return true;
}

bool SimSerialPort::Flush(OsHandle handle) {
  if (!Mine(handle)) return false;
  events.push_back({"drain", clock_->now});
  // The drain is recorded even when it fails on a hung-up line.
  return !hungUp;
}

bool SimSerialPort::SetReadTimeout(OsHandle handle, std::uint32_t ms) {
  readTimeouts.push_back(ms);
  if (failSetReadTimeout || !Mine(handle)) return false;
  readTimeoutMs_ = ms;
  return true;
}

bool SimSerialPort::Close(OsHandle handle) {
  if (!Mine(handle)) return false;
  open = false;
  // Queued input is dropped, but scripted turns remain for the next open.
  input_.clear();
  return true;
}

}  // namespace platform::sim
