// A registry made of the disk and CD-ROM instance lists of a SCSI facility.

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/registry.h"

namespace platform {
namespace {

// Copies `length` bytes to the front of `buffer` only when they fit; otherwise nothing is written,
// *size stays as it was and the query fails. `size` may be null.
bool Put(std::span<std::uint8_t> buffer, const void* data, std::size_t length, std::size_t* size) {
  if (length > buffer.size()) return false;
  std::memcpy(buffer.data(), data, length);
  if (size != nullptr) *size = length;
  return true;
}

// Answers the disk and CD-ROM enumeration keys itself and wraps every key of `others_` in a number
// of its own, so both kinds share one handle space.
class StorageRegistry final : public Registry {
 public:
  StorageRegistry(ScsiDevices& devices, Registry* others) : devices_(devices), others_(others) {}

  // Case is ignored. The instance list is copied at open, so a key keeps showing the devices
  // present then until it is reopened.
  RegistryKey OpenKey(std::string_view path) override {
    const bool disk = EqualsIgnoringCase(path, kDiskEnumKey);
    if (!disk && !EqualsIgnoringCase(path, kCdromEnumKey)) {
      const RegistryKey other = others_ != nullptr ? others_->OpenKey(path) : kNoRegistryKey;
      if (other == kNoRegistryKey) return kNoRegistryKey;
      std::lock_guard lock(mutex_);
      keys_[next_] = Key{true, other, {}};
      return next_++;
    }
    std::vector<std::string> list = devices_.Instances(disk ? StorageClass::kDisk : StorageClass::kCdrom);
    std::lock_guard lock(mutex_);
    keys_[next_] = Key{false, kNoRegistryKey, std::move(list)};
    return next_++;
  }

  bool QueryValue(RegistryKey key, std::string_view name, std::span<std::uint8_t> buffer,
                  std::size_t* size) override {
    std::unique_lock lock(mutex_);
    const auto it = keys_.find(key);
    if (it == keys_.end()) return false;
    // Delegated keys exist only when `others_` was non-null at open, so it is set here; the mutex
    // is released before calling into it.
    if (it->second.delegated) {
      const RegistryKey other = it->second.other;
      lock.unlock();
      return others_->QueryValue(other, name, buffer, size);
    }
    const std::vector<std::string>& list = it->second.instances;
    // Four bytes, low byte first: three instances give 03 00 00 00.
    if (EqualsIgnoringCase(name, "Count")) {
      const std::uint32_t count = static_cast<std::uint32_t>(list.size());
      const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
                                     static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
      return Put(buffer, bytes, sizeof bytes, size);
    }
    // Other names must be a plain decimal index below the count ("00" matches none); the value
    // includes its terminating zero, so "ab" needs 3 bytes.
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (name == std::to_string(i)) return Put(buffer, list[i].c_str(), list[i].size() + 1, size);
    }
    return false;
  }

  void CloseKey(RegistryKey key) override {
    std::unique_lock lock(mutex_);
    const auto it = keys_.find(key);
    if (it == keys_.end()) return;
    // Moved out and erased under the lock; the delegated key is closed after unlocking.
    const Key closed = std::move(it->second);
    keys_.erase(it);
    lock.unlock();
    if (closed.delegated) others_->CloseKey(closed.other);
  }

 private:
  struct Key {
    bool delegated = false;
    RegistryKey other = kNoRegistryKey;
    std::vector<std::string> instances;
  };

  ScsiDevices& devices_;
  Registry* others_;
  std::mutex mutex_;
  std::map<RegistryKey, Key> keys_;
  RegistryKey next_ = 1;
};

}  // namespace

std::unique_ptr<Registry> MakeStorageRegistry(ScsiDevices& devices, Registry* others) {
  return std::make_unique<StorageRegistry>(devices, others);
}

}  // namespace platform
