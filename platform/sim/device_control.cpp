/*
 * Simulates a vendor driver from the public devices map, keyed by the exact path. Each handle
 * remembers its path and share mode, and Control, Read and Write find the device through DeviceOf.
 * The two class queries and the reset request are answered from fixed device fields. Any other
 * control code and every frame read take the next Reply from one shared queue, so a test queues
 * them in the order the transport asks.
 */
#include "platform/sim/device_control.h"

#include <algorithm>
#include <cstring>

namespace platform::sim {

namespace {
constexpr std::uint32_t kClassQuery = 0x220010;
constexpr std::uint32_t kSecondClassQuery = 0x312000;
constexpr std::uint32_t kResetRequest = 0x22001F;
}  // namespace

OsHandle SimVendorDriver::Open(const std::string& devicePath, ShareMode share) {
  // Recorded before any check, so refused opens appear too.
  opensTried.push_back(devicePath);
  const auto found = devices.find(devicePath);
  if (found == devices.end() || !found->second.exists) return kInvalidOsHandle;
  for (const auto& [handle, open] : handles_) {
    if (open.path != devicePath) continue;
    // Two opens of one device agree only when both share it.
    if (open.share == ShareMode::kExclusive || share == ShareMode::kExclusive) {
      return kInvalidOsHandle;
    }
  }
  // Handles count up from 5000 and are never reused after Close.
  const OsHandle handle = next_++;
  handles_[handle] = {devicePath, share};
  return handle;
}

SimVendorDriver::Device* SimVendorDriver::DeviceOf(OsHandle handle) {
  const auto open = handles_.find(handle);
  // A closed or never-issued handle, or a device removed from the map after the open, gives null.
  if (open == handles_.end()) return nullptr;
  const auto device = devices.find(open->second.path);
  return device == devices.end() ? nullptr : &device->second;
}

SimVendorDriver::Reply SimVendorDriver::NextReply(Device& device) {
  // With nothing queued, the exchange or read is refused.
  if (device.replies.empty()) return {{}, true};
  Reply reply = std::move(device.replies.front());
  device.replies.pop_front();
  return reply;
}

bool SimVendorDriver::Control(OsHandle handle, std::uint32_t code,
                              std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                              std::uint32_t* returned) {
  Device* device = DeviceOf(handle);
  // Recorded even for an unknown handle, with an empty path, before the request fails.
  requests.push_back({device != nullptr ? handles_[handle].path : std::string{}, code,
                      Bytes(input.begin(), input.end()), output.size()});
  if (device == nullptr) return false;
  Reply reply;
  switch (code) {
    case kClassQuery:
      reply = {device->classAnswer, device->failClassQuery};
      break;
    case kSecondClassQuery:
      reply = {device->secondClassAnswer, device->failSecondClassQuery};
      break;
    case kResetRequest:
      reply = {{}, device->failResetRequest};
      break;
    default:
      reply = NextReply(*device);
      break;
  }
  if (reply.fail) return false;
  // A long reply is cut to the output's room: 6 reply bytes into 4 of room copy 4, and `returned`
  // is 4. The rest of that reply is lost, not kept for later.
  const std::size_t n = std::min(reply.bytes.size(), output.size());
  if (n != 0) std::memcpy(output.data(), reply.bytes.data(), n);
  if (returned != nullptr) *returned = static_cast<std::uint32_t>(n);
  return true;
}

std::vector<std::string> SimVendorDriver::ListInterfaces(std::string_view) { return interfaces; }

bool SimVendorDriver::Write(OsHandle handle, const void* data, std::uint32_t count,
                            std::uint32_t* written) {
  Device* device = DeviceOf(handle);
  if (device == nullptr) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  writes.emplace_back(handles_[handle].path, Bytes(p, p + count));
  // With failWrites at 2, the next two writes fail and are still recorded, then writes succeed
  // again.
  if (device->failWrites > 0) {
    --device->failWrites;
    return false;
  }
  if (written != nullptr) *written = count;
  return true;
}

bool SimVendorDriver::Read(OsHandle handle, void* buffer, std::uint32_t count,
                           std::uint32_t* read) {
  // Counted before the handle is checked, so reads on an unknown handle count too.
  ++reads;
  Device* device = DeviceOf(handle);
  if (device == nullptr) return false;
  const Reply reply = NextReply(*device);
  if (reply.fail) return false;
  const std::size_t n = std::min<std::size_t>(reply.bytes.size(), count);
  if (n != 0) std::memcpy(buffer, reply.bytes.data(), n);
  if (read != nullptr) *read = static_cast<std::uint32_t>(n);
  return true;
}

bool SimVendorDriver::Flush(OsHandle handle) { return handles_.count(handle) != 0; }

// A second Close of the same handle returns false.
bool SimVendorDriver::Close(OsHandle handle) { return handles_.erase(handle) != 0; }

bool SimVendorDriver::IsOpen(const std::string& path) const {
  return std::any_of(handles_.begin(), handles_.end(),
                     [&](const auto& entry) { return entry.second.path == path; });
}

}  // namespace platform::sim
