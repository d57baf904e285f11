/*
 * Plays a serial reader on the master side of a pseudo-terminal. Open creates the pair and keeps
 * its own descriptor of the slave. Serve runs on the front's thread: it gathers bytes into
 * received_ and cuts them into frames of the chosen form. Answer turns each frame into an engine
 * exchange and writes the answer back in the form the host used. received_ and lastAnswer_ are
 * only touched from the serving thread. A frame left incomplete for kFrameGapMillis is dropped,
 * and a malformed one discards everything buffered.
 */
#include "tools/reader_emulator/serial_front.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace emu {
namespace {

// An answer longer than this does not fit a short frame and goes out as kWrongLength (67 00)
// instead.
constexpr std::size_t kMaxShortData = 255;
constexpr int kHangUpPauseMillis = 50;
const Bytes kWrongLength{0x67, 0x00};

// Matches the five fixed bytes 80 17 00 43 01; the sixth, the rate byte, is not checked, so any
// rate matches.
bool IsRateChange(const Bytes& command) {
  return command.size() == 6 && command[0] == 0x80 && command[1] == 0x17 && command[2] == 0x00 &&
         command[3] == 0x43 && command[4] == 0x01;
}

}  // namespace

SerialFront::SerialFront(Engine& engine, SerialForm form) : Front(engine), form_(form) {}

SerialFront::~SerialFront() { StopFromDestructor(); }

bool SerialFront::Open(std::string* error) {
  // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char path[128] = {};
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      ::ptsname_r(master_, path, sizeof path) != 0) {
    *error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  slavePath_ = path;
  // Holding the slave open here keeps the line from hanging up each time the host closes its own
  // descriptor.
  slave_ = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  if (slave_ < 0 || ::tcgetattr(slave_, &tio) != 0) {
    *error = "cannot open " + slavePath_ + ": " + std::strerror(errno);
    return false;
  }
  ::cfmakeraw(&tio);
  // Raw mode is set once on the slave so bytes pass unchanged; the master is made non-blocking so
  // a read after a poll wake-up never stalls the thread.
  if (::tcsetattr(slave_, TCSANOW, &tio) != 0 ||
      ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) {
    *error = "cannot set up " + slavePath_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void SerialFront::Close() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  // Resetting both to -1 makes a second Close do nothing.
  slave_ = master_ = -1;
}

void SerialFront::Serve() {
  while (!Stopping()) {
    short revents = 0;
    // With nothing buffered the wait has no limit; with part of a frame it lasts kFrameGapMillis,
    // e.g. half a frame followed by 400 ms of silence gives revents 0, and the partial frame is
    // dropped.
    if (!WaitFor(master_, POLLIN, received_.empty() ? -1 : kFrameGapMillis, &revents)) break;
    if (revents == 0) {
      engine_.trace().Note("incomplete frame dropped: " + ToHex(received_));
      received_.clear();
      continue;
    }
    std::uint8_t buffer[1024];
    const ssize_t n = (revents & POLLIN) ? ::read(master_, buffer, sizeof buffer) : -1;
    if (n > 0) {
      received_.insert(received_.end(), buffer, buffer + n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      continue;
    } else {
      // Hung up or EIO: no host has the line open. Forget what was half received and look
      // again a little later rather than spinning on a level that stays set.
      received_.clear();
      if (!Pause(kHangUpPauseMillis)) break;
      continue;
    }
    // One read may hold several frames; they are answered in order, and an incomplete tail stays
    // buffered for the next read.
    while (!received_.empty() && !Stopping()) {
      const Frame f =
          form_ == SerialForm::kPlain ? ReadShortFrame(received_) : ReadRazorFrame(received_);
      if (f.status == Frame::Status::kIncomplete) break;
      if (f.status == Frame::Status::kMalformed) {
        engine_.trace().FromHost(received_);
        engine_.trace().Note("frame dropped: " + f.reason);
        // The first byte is kept before the buffer is cleared so that, in plain form, the resend
        // request can be addressed to it; razor form sends nothing.
        const std::uint8_t address = received_[0];
        received_.clear();
        if (form_ == SerialForm::kPlain) {
          const Bytes resend = ShortFrame(address, kResendControl, {});
          WriteAll(master_, resend, false);
        }
        break;
      }
      // Only f.size bytes belong to this frame; those are traced and erased, and any bytes after
      // them stay for the next turn of the loop.
      const auto end = received_.begin() + static_cast<std::ptrdiff_t>(f.size);
      engine_.trace().FromHost(Bytes(received_.begin(), end));
      received_.erase(received_.begin(), end);
      Answer(f);
    }
  }
}

void SerialFront::Answer(const Frame& f) {
  // A repeat request resends lastAnswer_ byte for byte, without faults and without asking the
  // engine.
  if (f.form == Frame::Form::kRepeatRequest) {
    if (lastAnswer_.empty()) {
      engine_.trace().Note("repeat request with no answer to repeat");
    } else {
      WriteAll(master_, lastAnswer_, false);
    }
    return;
  }
  // The rate change goes to the engine through Take rather than Exchange, and no frame goes back
  // to the host.
  if (form_ == SerialForm::kPlain && IsRateChange(f.data)) {
    engine_.Take(f.data);
    engine_.trace().Note("line rate change, no answer");
    return;
  }
  const Reply reply = engine_.Exchange(f.data, form_ == SerialForm::kPlain);
  // The engine asked for a resend request instead of an answer; lastAnswer_ keeps its previous
  // value.
  if (reply.action == Reply::Action::kResend) {
    WriteAll(master_, ShortFrame(f.address, kResendControl, {}), false);
    return;
  }
  // The answer in the form it was asked in; a repeat request later gets it unspoilt.
  const bool shortForm = f.form == Frame::Form::kShort;
  // Example: a 300-byte answer to a short frame exceeds 255 and is replaced by 67 00; a long frame
  // allows up to kMaxLongData.
  const Bytes& data = reply.answer.size() > (shortForm ? kMaxShortData : kMaxLongData)
                          ? kWrongLength
                          : reply.answer;
  // Builds the answer frame with the given delivery; it is called twice, once plain for
  // lastAnswer_ and once with the reply's faults for sending.
  auto frame = [&](const Delivery& d) {
    if (shortForm) {
      // A one-byte answer is the reader's status in the control byte, without data.
      return data.size() == 1 ? ShortFrame(f.address, data[0], {}, d)
                              : ShortFrame(f.address, 0x00, data, d);
    }
    return f.form == Frame::Form::kStartEnd ? StartEndFrame(data, d)
                                            : LongFrame(SwapHalves(f.address), data, d);
  };
  // Stored before the silence check, so a repeat request after a silenced exchange still gets this
  // answer.
  lastAnswer_ = frame({});
  if (reply.action == Reply::Action::kSilence) return;
  // Deliver's result is not used: the serial line stays open whatever it returns.
  Deliver(master_, frame(reply.delivery), reply.delivery, false);
}

}  // namespace emu
