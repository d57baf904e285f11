#pragma once
// A serial reader on a new pseudo-terminal pair: the host opens SlavePath() as its port, the
// front plays the reader on the master side.
//
// The host may open and close the slave as often as it likes (a probe, then the working
// port): the front keeps a descriptor of the slave open itself, so the line never hangs up,
// and it sets the line to raw mode once, so bytes pass unchanged whatever the host leaves
// as it was. An incomplete frame is dropped when no byte follows for kFrameGapMillis.
//
// plain: short frames; a host frame with a wrong check byte is answered with the resend
//   request (control 0x81); 12 81 00 93 gets the last answer frame again (unspoilt by
//   faults); the line-rate command 80 17 00 43 01 d is taken without an answer. An answer
//   of one byte goes out as the frame's status (control) byte without data.
// razor: long frames and start/end frames, each answered in its own form; 12 81 00 93 gets
//   the last answer again; frames that cannot be read are dropped.
// An answer that does not fit the frame (255 data bytes short, 512 long) is sent as 67 00.

#include <string>

#include "tools/reader_emulator/framing.h"
#include "tools/reader_emulator/front.h"

namespace emu {

enum class SerialForm { kPlain, kRazor };

class SerialFront : public Front {
 public:
  static constexpr int kFrameGapMillis = 400;

  SerialFront(Engine& engine, SerialForm form);
  ~SerialFront() override;

  // The path the host opens, e.g. /dev/pts/7; set once Start() succeeded.
  const std::string& SlavePath() const { return slavePath_; }
  std::string Ready() const override { return slavePath_; }

 private:
  bool Open(std::string* error) override;
  void Serve() override;
  void Close() override;
  void Answer(const Frame& frame);

  SerialForm form_;
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  Bytes received_;
  Bytes lastAnswer_;
};

}  // namespace emu
