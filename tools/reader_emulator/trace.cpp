/*
 * Writes one trace line stamped with the local time of day to the microsecond; the mutex keeps
 * lines from different threads whole.
 */
#include "tools/reader_emulator/trace.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <ostream>

namespace emu {

void Trace::Line(const char* label, const std::string& text) {
  if (out_ == nullptr) return;
  const auto now = std::chrono::system_clock::now();
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  // Example: micros 1700000000123456 gives seconds 1700000000 for the clock time and fraction
  // 123456.
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%06lld", local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<long long>(micros % 1000000));
  // Only the write is locked; the stamp is built before taking the mutex.
  std::lock_guard<std::mutex> lock(mutex_);
  *out_ << stamp << ' ' << label << ' ' << text << '\n' << std::flush;
}

}  // namespace emu
