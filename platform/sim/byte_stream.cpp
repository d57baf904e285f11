/*
 * Simulates byte-stream handles for tests. Open hands out numbers from 1000 upward and marks them
 * open; Close unmarks them, after which every operation on that handle fails. Write, Read, Flush
 * and Close each append a Call before checking the fail flags and the handle, so refused calls are
 * recorded too. Writes accumulate per handle for Written, and reads consume the chunks queued by
 * QueueRead, front first.
 */
#include "platform/sim/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace platform::sim {

OsHandle SimByteStream::Open() {
  const OsHandle h = next_++;
  open_.insert(h);
  return h;
}

void SimByteStream::QueueRead(OsHandle handle, std::vector<std::uint8_t> chunk) {
  reads_[handle].push_back(std::move(chunk));
}

std::vector<std::uint8_t> SimByteStream::Written(OsHandle handle) const {
  const auto it = written_.find(handle);
  // A handle never written to gives an empty vector.
  return it == written_.end() ? std::vector<std::uint8_t>{} : it->second;
}

bool SimByteStream::Write(OsHandle handle, const void* data, std::uint32_t count,
                          std::uint32_t* written) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  calls.push_back({Op::kWrite, handle, count, std::vector<std::uint8_t>(p, p + count)});
  // A failed write keeps no bytes, though its Call already holds them.
  if (failWrites || !IsOpen(handle)) return false;
  auto& sink = written_[handle];
  sink.insert(sink.end(), p, p + count);
  if (written != nullptr) *written = count;
  return true;
}

bool SimByteStream::Read(OsHandle handle, void* buffer, std::uint32_t count, std::uint32_t* read) {
  calls.push_back({Op::kRead, handle, count, {}});
  if (failReads || !IsOpen(handle)) return false;
  std::uint32_t n = 0;
  auto& queue = reads_[handle];
  if (!queue.empty()) {
    auto& front = queue.front();
    // A chunk larger than the request is split: 10 queued bytes read with a count of 4 deliver 4
    // and leave 6 for the next read.
    n = static_cast<std::uint32_t>(std::min<std::size_t>(count, front.size()));
    if (n != 0) std::memcpy(buffer, front.data(), n);
    calls.back().data.assign(front.begin(), front.begin() + n);
    front.erase(front.begin(), front.begin() + n);
    if (front.empty()) queue.pop_front();
  }
  // Nothing queued is still a success, with 0 bytes.
  if (read != nullptr) *read = n;
  return true;
}

bool SimByteStream::Flush(OsHandle handle) {
  calls.push_back({Op::kFlush, handle, 0, {}});
  return !failFlush && IsOpen(handle);
}

bool SimByteStream::Close(OsHandle handle) {
  calls.push_back({Op::kClose, handle, 0, {}});
  if (failClose || !IsOpen(handle)) return false;
  open_.erase(handle);
  return true;
}

}  // namespace platform::sim
