#pragma once
// A simulated registry: tests create keys and values, make reads fail, and see which values
// were read and whether every opened key was closed again.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace platform::sim {

class SimRegistry final : public Registry {
 public:
  using Bytes = std::vector<std::uint8_t>;

  void AddKey(std::string_view path);
  void RemoveKey(std::string_view path);
  void SetNumber(std::string_view path, std::string_view name, std::uint32_t value);
  void SetText(std::string_view path, std::string_view name, std::string_view text);
  // A value whose reads give these data in turn, the last ones again and again.
  void SetSequence(std::string_view path, std::string_view name, std::vector<Bytes> values);

  RegistryKey OpenKey(std::string_view path) override;
  bool QueryValue(RegistryKey key, std::string_view name, std::span<std::uint8_t> buffer,
                  std::size_t* size) override;
  void CloseKey(RegistryKey key) override;

  // Value reads from this one on (counted from 0 over the registry's life) fail; -1: none.
  int failReadsFrom = -1;
  std::vector<std::string> reads;  // the name of every value read, in order
  int keysOpen = 0;                // opened and not yet closed

 private:
  struct Value {
    std::vector<Bytes> data;
    std::size_t nextRead = 0;
  };
  std::map<std::string, std::map<std::string, Value>> keys_;  // by upper-cased path and name
  std::map<RegistryKey, std::string> open_;
  RegistryKey next_ = 1;
};

}  // namespace platform::sim
