#pragma once
// Control of the test doubles of the maker's libraries. The four double modules and the
// test share this one library, so a test sets what each entry does and reads back every
// call with its exact arguments.
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#define READERDOUBLE_API __attribute__((visibility("default")))

namespace readerdouble {

enum class ArgKind { Int, Text, Out, IntOut, ByteOut, BytesIn, BytesOut };

struct Arg {
  std::string name;
  ArgKind kind;
  long long value = 0;      // Int; the value found behind IntOut/ByteOut at the call
  std::string text;         // Text: the text passed (GBK); BytesIn: the bytes passed
  bool null = false;        // a null pointer was passed
  void* pointer = nullptr;  // Out, IntOut, ByteOut, BytesOut: where the entry writes
  size_t width = 0;         // Out, BytesIn, BytesOut: the width the caller promises
};

struct Call {
  std::string library;
  std::string entry;
  std::vector<Arg> args;

  const Arg& operator[](const std::string& name) const;
  // Writes a zero-terminated text into an output buffer, cut to its width.
  void SetOut(const std::string& name, const std::string& gbk) const;
  void SetInt(const std::string& name, long long value) const;  // IntOut / ByteOut
  void SetBytes(const std::string& name, const std::string& bytes) const;  // BytesOut
};

using Behaviour = std::function<int(const Call&)>;

// What an entry does when called: without a behaviour it returns 0 and writes nothing.
READERDOUBLE_API void On(const std::string& entry, Behaviour behaviour);
// Forgets every behaviour and call; outputs are no longer filled.
READERDOUBLE_API void Reset();
READERDOUBLE_API const std::vector<Call>& Calls();
READERDOUBLE_API std::vector<std::string> CalledEntries();
// Fill every output buffer to its full promised width before the behaviour runs, texts
// without a terminating zero, so that a caller's buffer narrower than the contract, or a
// caller that reads a text past its buffer, fails under AddressSanitizer.
READERDOUBLE_API void FillOutputs(bool fill);

// Used by the double modules.
READERDOUBLE_API int Dispatch(const char* library, const char* entry, std::initializer_list<Arg> args);
inline Arg MakeArg(const char* name, ArgKind kind, const void* pointer = nullptr, size_t width = 0) {
  Arg a;
  a.name = name;
  a.kind = kind;
  a.null = pointer == nullptr;
  a.pointer = const_cast<void*>(pointer);
  a.width = width;
  return a;
}
inline Arg Int(const char* n, long long v) {
  Arg a = MakeArg(n, ArgKind::Int, &v);
  a.pointer = nullptr;
  a.value = v;
  return a;
}
inline Arg Text(const char* n, const char* t) {
  Arg a = MakeArg(n, ArgKind::Text, t);
  a.pointer = nullptr;
  if (t != nullptr) a.text = t;
  return a;
}
inline Arg Out(const char* n, char* p, size_t w) { return MakeArg(n, ArgKind::Out, p, w); }
inline Arg IntOut(const char* n, int* p) {
  Arg a = MakeArg(n, ArgKind::IntOut, p);
  if (p != nullptr) a.value = *p;
  return a;
}
inline Arg ByteOut(const char* n, unsigned char* p) {
  Arg a = MakeArg(n, ArgKind::ByteOut, p, 1);
  if (p != nullptr) a.value = *p;
  return a;
}
inline Arg BytesIn(const char* n, const unsigned char* p, size_t w) {
  Arg a = MakeArg(n, ArgKind::BytesIn, p, w);
  a.pointer = nullptr;
  if (p != nullptr) a.text.assign(reinterpret_cast<const char*>(p), w);
  return a;
}
inline Arg BytesOut(const char* n, unsigned char* p, size_t w) { return MakeArg(n, ArgKind::BytesOut, p, w); }

}  // namespace readerdouble
