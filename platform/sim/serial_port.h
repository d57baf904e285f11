#pragma once
// A simulated serial line with a scripted reader on its far end, for unit tests of the serial
// transport. It plays both facilities a port needs: the serial port (open, settings, purge,
// release) and the byte stream its bytes travel through (write, read with the per-handle
// time-out, close). Install it as both.
//
// The reader answers in turns: each scripted answer is released when the host reads after
// having written (a whole frame, byte by byte), and is delivered in chunks, each arriving a
// given number of milliseconds after the previous one. A read that finds nothing arriving
// within the handle's time-out advances the virtual clock by the time-out and returns no
// byte, so time-outs cost no real time. Bytes injected directly (stale input) sit in the
// receive queue until a purge discards them.

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "platform/byte_stream.h"
#include "platform/serial_port.h"
#include "platform/sim/clock.h"

namespace platform::sim {

class SimSerialPort final : public SerialPort, public ByteStream {
 public:
  using Bytes = std::vector<std::uint8_t>;
  struct Chunk {
    Bytes bytes;
    std::uint64_t afterMs = 0;  // after the release of the answer, or after the previous chunk
  };

  explicit SimSerialPort(VirtualClock& clock) : clock_(&clock) {}

  // Scripts the reader's next turn. An empty answer is silence for that turn.
  void Answer(std::vector<Chunk> chunks) { turns_.push_back(std::move(chunks)); }
  void Answer(Bytes bytes) { Answer(std::vector<Chunk>{{std::move(bytes), 0}}); }
  void Silence() { Answer(std::vector<Chunk>{}); }
  // Puts bytes into the receive queue now.
  void Inject(Bytes bytes);
  std::size_t TurnsLeft() const { return turns_.size(); }

  // Everything the host wrote, in order, and the size of every single write.
  Bytes line;
  std::vector<std::uint32_t> writeSizes;
  // What the host did to the port, in order, with the virtual time of each: "write N",
  // "drain" (Flush), "settings BAUD", "purge".
  struct Event {
    std::string what;
    std::uint64_t atMs;
    bool operator==(const Event&) const = default;
    friend void PrintTo(const Event& e, std::ostream* os) { *os << e.what << " @" << e.atMs; }
  };
  std::vector<Event> events;

  // The port's state and history.
  SerialSettings settings;                   // as the port has them now
  std::vector<SerialSettings> applied;       // every SetSettings that succeeded
  std::vector<std::uint32_t> readTimeouts;   // every SetReadTimeout
  std::vector<std::string> openedPaths;      // every Open asked for
  int purges = 0;
  int timeouts = 0;                          // reads that ended at their time-out
  int reads = 0;                             // every Read of the open handle
  bool open = false;
  bool released = false;                     // Release came before the last Close

  // Failures to inject.
  bool refuseOpen = false;
  bool failGetSettings = false;
  bool failSetSettings = false;
  bool failSetReadTimeout = false;
  // The other side is gone (an unplugged adapter, a hang-up): every read fails at once (and
  // moves the clock by 1 ms, so that a loop of them ends), as does a drain, while writes
  // still seem to succeed.
  bool hungUp = false;

  // SerialPort
  OsHandle Open(const std::string& devicePath) override;
  bool GetSettings(OsHandle handle, SerialSettings& out) override;
  bool SetSettings(OsHandle handle, const SerialSettings& in) override;
  bool Purge(OsHandle handle) override;
  bool Release(OsHandle handle) override;

  // ByteStream
  bool Write(OsHandle handle, const void* data, std::uint32_t count,
             std::uint32_t* written) override;
  bool Read(OsHandle handle, void* buffer, std::uint32_t count, std::uint32_t* read) override;
  bool SetReadTimeout(OsHandle handle, std::uint32_t ms) override;
  bool Flush(OsHandle handle) override;
  bool Close(OsHandle handle) override;

  OsHandle handle() const { return handle_; }

 private:
  struct Pending {
    Bytes bytes;
    std::uint64_t readyAt;
  };
  bool Mine(OsHandle handle) const { return open && handle == handle_; }

  VirtualClock* clock_;
  std::deque<std::vector<Chunk>> turns_;
  std::deque<Pending> input_;
  bool wroteSinceTurn_ = false;
  std::uint32_t readTimeoutMs_ = 0;
  // Far above any file descriptor, so that closing one as a file never reaches a real one.
  OsHandle handle_ = OsHandle{1} << 41;
};

}  // namespace platform::sim
