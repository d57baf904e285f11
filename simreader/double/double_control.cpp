/*
 * Keeps one process-wide record that the double entries feed through Dispatch. Each call is
 * logged, may have its output buffers pre-filled, is appended to the call list, and then runs the
 * behaviour registered for its entry name. That behaviour's return value becomes the entry's
 * result. Call's setters let a behaviour write outputs within the widths the entry recorded, and
 * Reset clears all of it between tests.
 */
#include "simreader/double/double_control.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

namespace readerdouble {
namespace {

// Behaviours are keyed by entry name alone, so one name in two libraries would share one
// behaviour.
struct State {
  std::map<std::string, Behaviour> behaviours;
  std::vector<Call> calls;
  bool fill = false;
};

// A function-local static exists on first use from any module, whatever order static initialisers
// run in.
State& S() {
  static State state;
  return state;
}

// A process started by a test (the real program) cannot be asked in memory: when
// READERDOUBLE_LOG names a file, every call is appended to it as a line.
void Log(const std::string& line) {
  const char* path = std::getenv("READERDOUBLE_LOG");
  if (path == nullptr || *path == '\0') return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

}  // namespace

const Arg& Call::operator[](const std::string& name) const {
  for (const Arg& a : args)
    if (a.name == name) return a;
  throw std::out_of_range(entry + " has no argument " + name);
}

void Call::SetOut(const std::string& name, const std::string& gbk) const {
  const Arg& a = (*this)[name];
  if (a.kind != ArgKind::Out || a.pointer == nullptr || a.width == 0) return;
  // Example: width 3 and text "abcd" copy 2 bytes and put the zero at index 2.
  const size_t n = gbk.size() < a.width - 1 ? gbk.size() : a.width - 1;
  std::memcpy(a.pointer, gbk.data(), n);
  static_cast<char*>(a.pointer)[n] = '\0';
}

void Call::SetInt(const std::string& name, long long value) const {
  const Arg& a = (*this)[name];
  if (a.pointer == nullptr) return;
  if (a.kind == ArgKind::IntOut) *static_cast<int*>(a.pointer) = static_cast<int>(value);
  if (a.kind == ArgKind::ByteOut) *static_cast<unsigned char*>(a.pointer) = static_cast<unsigned char>(value);
}

void Call::SetBytes(const std::string& name, const std::string& bytes) const {
  const Arg& a = (*this)[name];
  if (a.kind != ArgKind::BytesOut || a.pointer == nullptr) return;
  const size_t n = bytes.size() < a.width ? bytes.size() : a.width;
  std::memcpy(a.pointer, bytes.data(), n);
}

void On(const std::string& entry, Behaviour behaviour) { S().behaviours[entry] = std::move(behaviour); }

void Reset() {
  S().behaviours.clear();
  S().calls.clear();
  S().fill = false;
}

const std::vector<Call>& Calls() { return S().calls; }

std::vector<std::string> CalledEntries() {
  std::vector<std::string> names;
  for (const Call& c : S().calls) names.push_back(c.entry);
  return names;
}

void FillOutputs(bool fill) { S().fill = fill; }

int Dispatch(const char* library, const char* entry, std::initializer_list<Arg> args) {
  Call call{library, entry, args};
  Log(std::string("call ") + library + " " + entry);
  if (S().fill) {
    for (const Arg& a : call.args) {
      if (a.pointer == nullptr || a.width == 0) continue;
      // Texts too: every byte of the width, no terminating zero, as a library may leave them.
      if (a.kind == ArgKind::Out) {
        std::memset(a.pointer, 'x', a.width);
      } else if (a.kind == ArgKind::BytesOut) {
        std::memset(a.pointer, 0xAB, a.width);
      }
    }
  }
  // The call is recorded before the behaviour runs, so the record keeps the values found behind
  // IntOut/ByteOut at entry, not what the behaviour later writes.
  S().calls.push_back(call);
  auto it = S().behaviours.find(entry);
  return it == S().behaviours.end() ? 0 : it->second(call);
}

}  // namespace readerdouble
