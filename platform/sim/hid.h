#pragma once
// Simulated HID devices: tests plug in scriptable readers (and other HID devices), unplug and
// re-plug them, queue the reports they send or let them answer whole commands, and make
// requests fail or stall. Time is virtual: the set owns a VirtualClock (install it as the
// state's clock) that stalled requests and the time each report takes move on, so no test
// waits for a real time limit.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/hid.h"
#include "platform/sim/clock.h"

namespace platform::sim {

using HidBytes = std::vector<std::uint8_t>;

struct SimHidDevice {
  std::uint16_t vendorId = 0x163C;
  std::uint16_t productId = 0x0A01;
  std::uint16_t usagePage = 0xFF00;
  std::uint16_t usage = 0x0001;
  std::uint16_t inputReportLength = 65;
  std::uint16_t featureReportLength = 65;
  std::string path;  // "" = \\?\hid#vid_xxxx&pid_xxxx#simN#
  bool plugged = true;

  // Reports the device sends (input reports and feature reports alike), each padded or cut
  // to the report length on delivery.
  std::deque<HidBytes> reports;
  // Answers whole commands: called with the joined data of a written message (the reports
  // of one message up to the one without the flag 0x20); the returned bytes (data and
  // status word) are queued as reports. Busy reports to send first: `busyBeforeAnswer`.
  std::function<HidBytes(const HidBytes& command)> answer;
  int busyBeforeAnswer = 0;
  // Sent whenever nothing is queued (a busy report, or a chunk that announces another one,
  // for ever); empty: a read stalls until its time limit and a get-feature is refused.
  HidBytes idleReport;

  // Failures: the next N requests of a kind are refused (or stall until their time limit).
  bool capsUnavailable = false;
  bool openRefused = false;
  int refuseWrites = 0;
  int stallWrites = 0;
  int refuseReads = 0;
  int refuseSetFeature = 0;
  int refuseGetFeature = 0;
  // The device is unplugged after this many more report and feature requests (-1: never),
  // so that it can go in the middle of an exchange. Requests to an unplugged device answer
  // kGone; refused ones kFailed.
  int unplugAfterRequests = -1;
  // Virtual milliseconds each get-feature request, and each delivered input report, takes.
  std::uint32_t featureRequestMs = 0;
  std::uint32_t inputReportMs = 0;

  // What the device received: every report written or set, in order.
  std::vector<HidBytes> received;
  HidBytes pendingCommand;  // data of a message still being received
};

class SimHidDevices final : public HidDevices {
 public:
  // Plugs in a device; returns its number for At/Unplug/Replug. Enumeration lists plugged
  // devices in the order they were added.
  int Add(SimHidDevice device);
  SimHidDevice& At(int id) { return devices_.at(static_cast<std::size_t>(id)); }
  void Unplug(int id) { At(id).plugged = false; }
  void Replug(int id) { At(id).plugged = true; }
  std::string PathOf(int id);

  // Queues an answer (data and status word) as the chunked reports a reader sends.
  static std::vector<HidBytes> ChunkAnswer(const HidBytes& answer, std::uint16_t reportLength);

  std::vector<HidInterface> List() override;
  OsHandle Open(const std::string& path, HidOpenMode mode) override;
  bool Capabilities(OsHandle handle, HidCaps& caps) override;
  HidIo WriteReport(OsHandle handle, std::span<const std::uint8_t> report,
                    std::uint32_t limitMs) override;
  HidIo ReadReport(OsHandle handle, std::span<std::uint8_t> report,
                   std::uint32_t limitMs) override;
  HidIo SetFeature(OsHandle handle, std::span<const std::uint8_t> report) override;
  HidIo GetFeature(OsHandle handle, std::span<std::uint8_t> report) override;

  struct Opened {
    int device;
    std::string path;
    HidOpenMode mode;
  };
  std::map<OsHandle, Opened> opened;       // every handle given out
  VirtualClock clock;                      // stalls and report times move it on
  std::vector<std::uint32_t> writeLimits;  // time limit of every report write
  std::vector<std::uint32_t> readLimits;   // time limit of every report read

 private:
  SimHidDevice* Plugged(OsHandle handle);
  // Plugged() for a request, counting down unplugAfterRequests.
  SimHidDevice* Requested(OsHandle handle);
  bool Receive(SimHidDevice& device, std::span<const std::uint8_t> report);
  bool Deliver(SimHidDevice& device, std::span<std::uint8_t> report);

  std::vector<SimHidDevice> devices_;
  // Far above any file descriptor, so that closing one as a file never reaches a real one.
  OsHandle next_ = OsHandle{1} << 40;
};

}  // namespace platform::sim
