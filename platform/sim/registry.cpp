/*
 * Keys are held by upper-cased path and values by upper-cased name, so lookups ignore ASCII case.
 * OpenKey hands out handles that map to the key's path, QueryValue resolves the handle through
 * that map on every read, and CloseKey forgets it. Reads through a handle whose key was removed
 * fail, because the path lookup finds nothing.
 */
#include "platform/sim/registry.h"

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"

namespace platform::sim {

// operator[] creates the key empty when it is missing and leaves an existing key's values
// untouched.
void SimRegistry::AddKey(std::string_view path) { keys_[UpperAscii(path)]; }

void SimRegistry::RemoveKey(std::string_view path) { keys_.erase(UpperAscii(path)); }

void SimRegistry::SetNumber(std::string_view path, std::string_view name, std::uint32_t value) {
  // The number is stored little-endian as a single four-byte value, e.g. 0x12345678 as 78 56 34
  // 12.
  SetSequence(path, name, {{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}});
}

void SimRegistry::SetText(std::string_view path, std::string_view name, std::string_view text) {
  Bytes data(text.begin(), text.end());
  // The terminating zero is stored too, so "ab" takes three bytes.
  data.push_back(0);
  SetSequence(path, name, {std::move(data)});
}

void SimRegistry::SetSequence(std::string_view path, std::string_view name, std::vector<Bytes> values) {
  keys_[UpperAscii(path)][UpperAscii(name)] = Value{std::move(values), 0};
}

RegistryKey SimRegistry::OpenKey(std::string_view path) {
  const std::string key = UpperAscii(path);
  if (keys_.find(key) == keys_.end()) return kNoRegistryKey;
  open_[next_] = key;
  ++keysOpen;
  return next_++;
}

bool SimRegistry::QueryValue(RegistryKey key, std::string_view name, std::span<std::uint8_t> buffer,
                             std::size_t* size) {
  // The read's number is taken before it is recorded, so the first read is 0. Reads that fail
  // still count.
  const int number = static_cast<int>(reads.size());
  reads.emplace_back(name);
  if (failReadsFrom >= 0 && number >= failReadsFrom) return false;
  const auto open = open_.find(key);
  if (open == open_.end()) return false;
  const auto k = keys_.find(open->second);
  if (k == keys_.end()) return false;
  const auto v = k->second.find(UpperAscii(name));
  if (v == k->second.end() || v->second.data.empty()) return false;
  Value& value = v->second;
  // Past the end, the last data repeat: with three data, reads give the first, second and third,
  // then the third forever.
  const Bytes& data = value.data[std::min(value.nextRead, value.data.size() - 1)];
  ++value.nextRead;
  // A buffer that is too small fails, yet the read is used up and no size is written.
  if (data.size() > buffer.size()) return false;
  if (!data.empty()) std::memcpy(buffer.data(), data.data(), data.size());
  if (size != nullptr) *size = data.size();
  return true;
}

void SimRegistry::CloseKey(RegistryKey key) {
  // Only a handle that is still open lowers the count, so a second close changes nothing.
  if (open_.erase(key) != 0) --keysOpen;
}

}  // namespace platform::sim
