#pragma once
// The --trace output: every frame in both directions with the time of day, one line each.
//
//   18:42:07.123456 host>reader 12 00 05 00 B0 00 00 04 A3
//   18:42:07.123789 reader>host 12 00 06 00 01 02 03 90 00 86
//   18:42:07.200001 note fault silence: no answer

#include <iosfwd>
#include <mutex>
#include <string>

#include "tools/reader_emulator/bytes.h"

namespace emu {

class Trace {
 public:
  // Writes to `out`; a null stream makes every call a no-op.
  explicit Trace(std::ostream* out = nullptr) : out_(out) {}

  bool enabled() const { return out_ != nullptr; }
  void FromHost(const Bytes& bytes) { Line("host>reader", ToHex(bytes)); }
  void ToHost(const Bytes& bytes) { Line("reader>host", ToHex(bytes)); }
  void Note(const std::string& text) { Line("note", text); }

 private:
  void Line(const char* label, const std::string& text);

  std::ostream* out_;
  std::mutex mutex_;
};

}  // namespace emu
