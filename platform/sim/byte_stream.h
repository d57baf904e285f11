#pragma once
// Simulated byte streams: tests open handles, queue what each read returns and read back
// everything written, flushed and closed. A read with nothing queued succeeds with 0 bytes,
// like a read that ends at its time-out.

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "platform/byte_stream.h"

namespace platform::sim {

class SimByteStream final : public ByteStream {
 public:
  enum class Op { kWrite, kRead, kFlush, kClose };
  struct Call {
    Op op;
    OsHandle handle;
    std::uint32_t count;            // bytes asked for (read) or given (write)
    std::vector<std::uint8_t> data; // bytes written or delivered
  };

  // A new open handle.
  OsHandle Open();
  // The next read on `handle` returns (up to its count of) these bytes; the rest stays queued.
  void QueueRead(OsHandle handle, std::vector<std::uint8_t> chunk);
  std::vector<std::uint8_t> Written(OsHandle handle) const;
  bool IsOpen(OsHandle handle) const { return open_.count(handle) != 0; }
  std::size_t OpenCount() const { return open_.size(); }

  bool Write(OsHandle handle, const void* data, std::uint32_t count,
             std::uint32_t* written) override;
  bool Read(OsHandle handle, void* buffer, std::uint32_t count, std::uint32_t* read) override;
  bool Flush(OsHandle handle) override;
  bool Close(OsHandle handle) override;

  bool failWrites = false;
  bool failReads = false;
  bool failFlush = false;
  bool failClose = false;
  std::vector<Call> calls;

 private:
  OsHandle next_ = 1000;
  std::set<OsHandle> open_;
  std::map<OsHandle, std::deque<std::vector<std::uint8_t>>> reads_;
  std::map<OsHandle, std::vector<std::uint8_t>> written_;
};

}  // namespace platform::sim
