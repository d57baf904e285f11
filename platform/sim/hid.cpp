/*
 * Simulates a set of HID devices for tests, entirely in memory. Devices are kept by number in the
 * order added; opening a plugged device's path hands out a handle that maps back to that number.
 * Every report or feature request goes through Requested, which can unplug the device after a
 * countdown. Written reports build up a command until one arrives without the 0x20 flag, and the
 * scripted answer is then queued as chunked reports that later reads and get-features hand out.
 * Stalls, time-outs and report times advance the set's virtual clock instead of waiting.
 */
#include "platform/sim/hid.h"

#include <algorithm>
#include <cstdio>

#include "platform/ascii.h"

namespace platform::sim {
namespace {

constexpr std::uint8_t kMoreFlag = 0x20;
constexpr std::uint8_t kToggle = 0x40;
constexpr std::uint8_t kBusy = 0xC3;

}  // namespace

int SimHidDevices::Add(SimHidDevice device) {
  devices_.push_back(std::move(device));
  return static_cast<int>(devices_.size() - 1);
}

std::string SimHidDevices::PathOf(int id) {
  SimHidDevice& device = At(id);
  if (!device.path.empty()) return device.path;
  char path[64];
  // For example vendor 0x163C, product 0x0A01 and number 0 give "\\?\hid#vid_163c&pid_0a01#sim0#";
  // the hex digits are lower case.
  std::snprintf(path, sizeof path, "\\\\?\\hid#vid_%04x&pid_%04x#sim%d#", device.vendorId,
                device.productId, id);
  return path;
}

std::vector<HidBytes> SimHidDevices::ChunkAnswer(const HidBytes& answer,
                                                 std::uint16_t reportLength) {
  std::vector<HidBytes> reports;
  // Each report keeps four header bytes, so a 65-byte report carries at most 61 data bytes.
  const std::size_t room = reportLength > 4 ? reportLength - 4u : 1u;
  std::size_t at = 0;
  unsigned sequence = 0;
  // A do-while loop, so an empty answer still yields one report whose length byte is 0.
  do {
    const std::size_t chunk = std::min(room, answer.size() - at);
    const bool more = at + chunk < answer.size();
    HidBytes report(reportLength < 4 ? 4 : reportLength, 0);
    // The low five bits carry the sequence number, 0x40 marks odd sequences and 0x20 says another
    // chunk follows. For 100 bytes in 65-byte reports: the first report has 0x20 and 61 bytes, the
    // second has 0x41 and 39 bytes.
    report[2] = static_cast<std::uint8_t>((sequence & 0x1F) + (sequence % 2 == 1 ? kToggle : 0) +
                                          (more ? kMoreFlag : 0));
    report[3] = static_cast<std::uint8_t>(chunk);
    std::copy_n(answer.begin() + static_cast<std::ptrdiff_t>(at), chunk, report.begin() + 4);
    reports.push_back(std::move(report));
    at += chunk;
    ++sequence;
  } while (at < answer.size());
  return reports;
}

// Unplugged devices are skipped, so a device's position in the list can differ from its number.
std::vector<HidInterface> SimHidDevices::List() {
  std::vector<HidInterface> list;
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const SimHidDevice& d = devices_[i];
    if (!d.plugged) continue;
    list.push_back({PathOf(static_cast<int>(i)), d.vendorId, d.productId, d.usagePage, d.usage});
  }
  return list;
}

OsHandle SimHidDevices::Open(const std::string& path, HidOpenMode mode) {
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    const int id = static_cast<int>(i);
    // Paths are compared in upper case, so a caller may change the letter case of a listed path.
    if (!devices_[i].plugged || UpperAscii(PathOf(id)) != UpperAscii(path)) continue;
    if (devices_[i].openRefused) return kInvalidOsHandle;
    // Handles are never reused, and each entry stays in `opened`; Plugged finds it again after
    // Replug, so an old handle works once more.
    const OsHandle handle = next_++;
    opened[handle] = {id, path, mode};
    return handle;
  }
  return kInvalidOsHandle;
}

SimHidDevice* SimHidDevices::Plugged(OsHandle handle) {
  const auto it = opened.find(handle);
  if (it == opened.end()) return nullptr;
  SimHidDevice& device = At(it->second.device);
  return device.plugged ? &device : nullptr;
}

SimHidDevice* SimHidDevices::Requested(OsHandle handle) {
  SimHidDevice* d = Plugged(handle);
  // A negative countdown means the device never unplugs itself. With a countdown of 2, the first
  // two requests go through and the third unplugs the device and returns null, which callers
  // answer as kGone.
  if (d == nullptr || d->unplugAfterRequests < 0) return d;
  if (d->unplugAfterRequests == 0) {
    d->plugged = false;
    return nullptr;
  }
  --d->unplugAfterRequests;
  return d;
}

bool SimHidDevices::Capabilities(OsHandle handle, HidCaps& caps) {
  SimHidDevice* d = Plugged(handle);
  if (d == nullptr || d->capsUnavailable) return false;
  // The input report length fills both of the first two length fields, and the feature report
  // length comes last.
  caps = {d->usagePage, d->usage, d->inputReportLength, d->inputReportLength,
          d->featureReportLength};
  return true;
}

bool SimHidDevices::Receive(SimHidDevice& device, std::span<const std::uint8_t> report) {
  device.received.emplace_back(report.begin(), report.end());
  // Reports shorter than the four-byte header are recorded but add nothing to the command.
  if (report.size() < 4) return true;
  // The length byte is capped at the bytes actually present after the header.
  const std::size_t size = std::min<std::size_t>(report[3], report.size() - 4);
  device.pendingCommand.insert(device.pendingCommand.end(), report.begin() + 4,
                               report.begin() + 4 + static_cast<std::ptrdiff_t>(size));
  // With the 0x20 flag set, more reports of the same command are awaited, so nothing is answered
  // yet.
  if ((report[2] & kMoreFlag) != 0) return true;
  if (device.answer) {
    const std::uint16_t length =
        static_cast<std::uint16_t>(report.size());  // answers come in reports of the same length
    // Busy reports are queued ahead of the answer, so readers must skip them before the first
    // chunk.
    for (int i = 0; i < device.busyBeforeAnswer; ++i) {
      HidBytes busy(length, 0);
      busy[2] = kBusy;
      device.reports.push_back(std::move(busy));
    }
    for (auto& r : ChunkAnswer(device.answer(device.pendingCommand), length)) {
      device.reports.push_back(std::move(r));
    }
  }
  // The command is cleared even when no answer function is set, so the next message starts afresh.
  device.pendingCommand.clear();
  return true;
}

bool SimHidDevices::Deliver(SimHidDevice& device, std::span<std::uint8_t> report) {
  // The buffer is zeroed first, so a shorter queued report arrives padded with zeros.
  std::fill(report.begin(), report.end(), std::uint8_t{0});
  if (!device.reports.empty()) {
    const HidBytes& next = device.reports.front();
    std::copy_n(next.begin(), std::min(next.size(), report.size()), report.begin());
    device.reports.pop_front();
    // Byte 0 is always cleared, whatever the queued report held there.
    report[0] = 0x00;
    return true;
  }
  // The idle report is copied but never removed, so it answers every request once the queue is
  // empty.
  if (!device.idleReport.empty()) {
    std::copy_n(device.idleReport.begin(), std::min(device.idleReport.size(), report.size()),
                report.begin());
    report[0] = 0x00;
    return true;
  }
  return false;
}

HidIo SimHidDevices::WriteReport(OsHandle handle, std::span<const std::uint8_t> report,
                                 std::uint32_t limitMs) {
  // The limit is recorded before any check, even for a request to a device that is gone.
  writeLimits.push_back(limitMs);
  SimHidDevice* d = Requested(handle);
  if (d == nullptr) return HidIo::kGone;
  if (d->refuseWrites > 0) {
    --d->refuseWrites;
    return HidIo::kFailed;
  }
  if (d->stallWrites > 0) {
    --d->stallWrites;
    // A stalled write uses up its whole limit on the virtual clock before reporting a time-out.
    clock.Advance(limitMs);
    return HidIo::kTimedOut;
  }
  return Receive(*d, report) ? HidIo::kOk : HidIo::kFailed;
}

HidIo SimHidDevices::ReadReport(OsHandle handle, std::span<std::uint8_t> report,
                                std::uint32_t limitMs) {
  readLimits.push_back(limitMs);
  SimHidDevice* d = Requested(handle);
  if (d == nullptr) return HidIo::kGone;
  if (d->refuseReads > 0) {
    --d->refuseReads;
    return HidIo::kFailed;
  }
  if (Deliver(*d, report)) {
    // A delivered report costs only the device's report time; an empty read costs the full limit.
    clock.Advance(d->inputReportMs);
    return HidIo::kOk;
  }
  clock.Advance(limitMs);
  return HidIo::kTimedOut;
}

HidIo SimHidDevices::SetFeature(OsHandle handle, std::span<const std::uint8_t> report) {
  SimHidDevice* d = Requested(handle);
  if (d == nullptr) return HidIo::kGone;
  if (d->refuseSetFeature > 0) {
    --d->refuseSetFeature;
    return HidIo::kFailed;
  }
  return Receive(*d, report) ? HidIo::kOk : HidIo::kFailed;
}

HidIo SimHidDevices::GetFeature(OsHandle handle, std::span<std::uint8_t> report) {
  SimHidDevice* d = Requested(handle);
  if (d == nullptr) return HidIo::kGone;
  // The clock moves on before the refusal check, so refused get-features also take their time.
  clock.Advance(d->featureRequestMs);
  if (d->refuseGetFeature > 0) {
    --d->refuseGetFeature;
    return HidIo::kFailed;
  }
  return Deliver(*d, report) ? HidIo::kOk : HidIo::kFailed;
}

}  // namespace platform::sim
