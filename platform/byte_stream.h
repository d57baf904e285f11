#pragma once
// Byte-stream input and output on an OS handle: the plain synchronous file write and read
// that `PlatformWrite`/`PlatformRead` use on platform classes 0 to 2, the
// flush of a handle's buffers, and the closing of a handle (`DeviceClose`).
//
// Semantics follow the synchronous file write and read the transports were designed around:
// - Write writes all `count` bytes (retrying partial writes) and reports the number written;
// - Read makes one read of at most `count` bytes. A handle given a read time-out
//   (SetReadTimeout: the ports of the serial transport, and the relaying service's pipes that
//   stand in for them) waits at most that long for its first byte and then returns what has
//   arrived; a read that ends at the time-out succeeds with 0 bytes, while one that finds the
//   other side gone (end of stream, a hang-up: a closed pseudo-terminal master, an unplugged
//   USB adapter, a closed pipe) fails, so that its caller stops instead of asking again. A
//   handle without a time-out waits for data as long as it takes, and end of stream is a
//   successful read of 0 bytes;
// - each returns false on an error of the system call. Writes to a socket whose peer is gone
//   fail (EPIPE) and never raise SIGPIPE.
// There is no "overlapped" argument: Linux has no overlapped structure, and no caller of
// these two uses one (the serial transport opens its port for plain input and output).

#include <cstdint>

#include "platform/os_handle.h"

namespace platform {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual bool Write(OsHandle handle, const void* data, std::uint32_t count,
                     std::uint32_t* written) = 0;
  virtual bool Read(OsHandle handle, void* buffer, std::uint32_t count, std::uint32_t* read) = 0;
  // From now on every Read of `handle` waits at most `ms` milliseconds for the first byte
  // (0: returns at once with what has arrived). The time-out belongs to the handle, as a
  // port's read time-outs do on the platform the transports were designed for, and Close
  // forgets it. Facilities without per-handle time-outs refuse.
  virtual bool SetReadTimeout(OsHandle /*handle*/, std::uint32_t /*ms*/) { return false; }
  // Waits until everything written to the handle has been handed on (FlushFileBuffers).
  virtual bool Flush(OsHandle handle) = 0;
  // Closes the handle (CloseHandle); true on success.
  virtual bool Close(OsHandle handle) = 0;
};

ByteStream& RealByteStream();

}  // namespace platform
