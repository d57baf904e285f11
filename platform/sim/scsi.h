#pragma once
// Simulated SCSI devices: tests plug in readers that present themselves as disks or CD-ROM
// drives (or through the readers' own interface class), unplug and re-plug them, script the
// outcome of single requests (failure, sense data, data delivered) and read back every
// request as the device received it.
//
// Without a script a device behaves as a reader: a send request (CDB FE F0) takes the host
// frame (target, two length addends, command), and the next receive request (CDB FE F1)
// delivers the reader's answer frame (a byte, the total T of data and status bytes in the
// short form when below 0x80, else the long form, then data and status word).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/scsi.h"

namespace platform::sim {

using ScsiBytes = std::vector<std::uint8_t>;

// The outcome of one request, taken in place of the device's own behaviour.
struct SimScsiOutcome {
  bool fail = false;               // the request does not complete
  ScsiBytes sense;                 // sense data returned (the request is not carried out)
  std::optional<ScsiBytes> data;   // data delivered to a data-in request
  // The SCSI status the device answers: by default GOOD, or CHECK CONDITION with sense data.
  // A status other than GOOD, with or without sense, means the request was not carried out.
  std::optional<std::uint8_t> status;
};

// One request as the device received it.
struct SimScsiRequest {
  bool direct = false;
  PassThroughHeader header;
  ScsiBytes cdb;              // CdbLength bytes
  ScsiBytes dataOut;          // DataTransferLength bytes of a data-out request
  std::size_t dataSize = 0;   // direct requests: the size of the data buffer given
};

struct SimScsiDevice {
  std::string instance;  // identifier, e.g. USBSTOR\DISK&VEN_X&PROD_Y&REV_1\0001&0&
  StorageClass storageClass = StorageClass::kDisk;
  bool vendorInterface = false;  // listed through the readers' own interface class instead
  bool plugged = true;
  bool openRefused = false;

  // The reader's answer (data and status word) to a command; default 90 00.
  std::function<ScsiBytes(const ScsiBytes& command)> reader;
  std::deque<SimScsiOutcome> script;  // outcomes of the next requests, in order
  std::vector<SimScsiRequest> requests;
  std::vector<ScsiBytes> commands;    // every command the reader took
  std::optional<ScsiBytes> pending;   // answer frame waiting for a receive
};

class SimScsiDevices final : public ScsiDevices {
 public:
  int Add(SimScsiDevice device);
  SimScsiDevice& At(int id) { return devices_.at(static_cast<std::size_t>(id)); }
  void Unplug(int id) { At(id).plugged = false; }
  void Replug(int id) { At(id).plugged = true; }
  // The interface path of a device, as the transport builds it.
  std::string PathOf(int id);
  // The answer frame a reader sends for `answer` (data and status word).
  static ScsiBytes AnswerFrame(const ScsiBytes& answer);

  std::vector<std::string> Instances(StorageClass storageClass) override;
  std::vector<std::string> VendorInterfaces() override;
  OsHandle Open(const std::string& interfacePath) override;
  bool PassThrough(OsHandle handle, std::span<std::uint8_t> block) override;
  bool PassThroughDirect(OsHandle handle, std::span<std::uint8_t> block,
                         std::span<std::uint8_t> data) override;

  std::map<OsHandle, int> opened;  // device of every handle given out
  int DeviceOf(OsHandle handle) const { return opened.at(handle); }

 private:
  bool Carry(OsHandle handle, std::span<std::uint8_t> block, bool direct, std::span<std::uint8_t> data);

  std::vector<SimScsiDevice> devices_;
  // Far above any file descriptor, so that closing one as a file never reaches a real one.
  OsHandle next_ = (OsHandle{1} << 40) + 0x10000;
};

}  // namespace platform::sim
