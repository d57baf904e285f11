#pragma once
// What every front shares: a thread that serves one channel until Stop(), started once the
// channel is ready, and the writing of answer frames with their faults.
//
//   emu::Engine engine;                          // default card, no faults
//   emu::TcpFront front(engine, emu::TcpForm::kPlain);
//   std::string error;
//   if (!front.Start(&error)) ...                // listening once this returns true
//   ... connect to 127.0.0.1:front.Port() ...
//   front.Stop();                                // also done by the destructor

#include <atomic>
#include <string>
#include <thread>

#include "tools/reader_emulator/bytes.h"
#include "tools/reader_emulator/engine.h"

namespace emu {

class Front {
 public:
  explicit Front(Engine& engine);
  virtual ~Front();
  Front(const Front&) = delete;
  Front& operator=(const Front&) = delete;

  // Opens the channel and starts serving it on a thread. True once the channel is ready;
  // false with a reason in *error (nothing left running).
  bool Start(std::string* error);
  // Ends serving and closes the channel; waits for the thread. Safe to call twice.
  void Stop();

  // What the program prints as its ready line: the slave path, or HOST:PORT.
  virtual std::string Ready() const = 0;

 protected:
  enum class Written { kDone, kClose, kFailed, kStopped };

  virtual bool Open(std::string* error) = 0;  // on the caller's thread, from Start
  virtual void Serve() = 0;                   // the thread; returns once Stopping()
  virtual void Close() = 0;                   // after the thread has ended

  // Every derived destructor calls this first: the thread must end before its object goes.
  void StopFromDestructor() { Stop(); }

  bool Stopping() const { return stopping_.load(); }
  int WakeFd() const { return wake_[0]; }
  // Waits `millis` milliseconds; false when Stop() came first.
  bool Pause(int millis);
  // Waits until fd has one of `events` or Stop() is called (false then). -1 waits without limit.
  // *revents receives what poll reported for fd (0 on time-out).
  bool WaitFor(int fd, short events, int millis, short* revents);

  // Writes one answer frame as `d` says: after its delay, in its pieces, cut short or cut
  // and closed. kClose means the caller closes the connection now.
  Written Deliver(int fd, const Bytes& frame, const Delivery& d, bool socket);
  // Writes all of `bytes` (traced as one line); false on a write error or a stop.
  bool WriteAll(int fd, const Bytes& bytes, bool socket);

  Engine& engine_;

 private:
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  bool started_ = false;
  int wake_[2] = {-1, -1};
};

// Reads an IPv4 "HOST:PORT". False with a reason.
bool ParseHostPort(const std::string& text, std::string* host, std::uint16_t* port,
                   std::string* error);

}  // namespace emu
