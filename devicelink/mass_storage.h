#pragma once
// USB mass-storage transport: kind 4. Readers that present themselves as a USB disk or
// CD-ROM drive take reader commands inside vendor SCSI commands.
//
// Names: "flashdisk1" … "flashdisk9" and "cdrom1" … "cdrom9" (any letter case). On platform
// classes 1 and 2 (and any class but 0) devices are found in the disk and CD-ROM instance
// lists of the registry facility (on Linux: the SCSI generic devices present) and numbered
// by two slot tables that keep a device's number across unplug and replug; "flashdisk" falls
// back to the CD-ROM list when no disk matches. On class 0 only "flashdisk0" … "flashdisk9"
// open, through the readers' own interface class, after a start flag read from the registry
// by a short-lived thread allows it.
//
// An exchange is two SCSI requests: a send (CDB FE F0 n, n = frame length) carrying the host
// frame  target, length as two addends, command  and a receive (CDB FE F1) returning the
// reader frame  byte, total T of data and status bytes, data, SW1 SW2. Sense byte 12 = 0xCA
// marks the reader's own conditions in sense byte 13: 0xCB busy (the send is repeated),
// 0xCD answer not ready (the receive is repeated; seen on the send, the receive gets the
// long time limit), 0xCC error. On classes 1 and 2 the SCSI status is looked at too: a
// request answered UNIT ATTENTION (sense key 6, fixed or descriptor sense format: the first
// request after a reset) is asked once more, at either stage; a send refused with any other
// status than GOOD, without the reader's own sense data, ends the exchange with 0xFFFF, since
// the reader never took the command.
//
// Results beyond the reader's status words (devicelink/status.h):
//   0xFFFF  all-ones handle, a failed request, a send the device refused
//   0xFFFE  still busy after 100 sends (classes 1, 2) or not ready after 100 receives (class 0)
//   0xFFFD  not ready after 10 receives (classes 1, 2)
//   0x6FFD  sense 0xCA/0xCC, no data returned, T below 2, or fewer bytes delivered than T
//           announces
//   0xFFFB  T − 2 data bytes do not fit into the caller's buffer, or (class 0) the frame
//           does not fit into the 2048-byte receive buffer; nothing is copied

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "devicelink/transport.h"
#include "platform/os_handle.h"

namespace devicelink {

// The longest command a reader frame of the pass-through carries.
inline constexpr std::uint32_t kLargestFrameCommand = 510;

// One slot of a slot table: the present flag (the device was found by the latest refresh)
// and the device-interface path, kept after the device is gone so that it gets its old slot
// back.
struct MassStorageSlot {
  bool present = false;
  std::string path;
};
using MassStorageSlotTable = std::array<MassStorageSlot, 9>;

// The class-0 start flag: the last value the start-flag thread read, and the event that it
// signals. Shared by the open and the thread, so guarded by its mutex.
struct DeviceStart {
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled = false;     // DeviceStartEvent
  bool threadEnded = false;   // the thread of the current open has finished
  std::uint8_t flag = 0;      // DeviceStartFlag
};

// Process-wide mass-storage tables; part of devicelink::State.
struct MassStorageState {
  MassStorageSlotTable diskSlots;
  MassStorageSlotTable cdromSlots;
  std::unique_ptr<DeviceStart> start = std::make_unique<DeviceStart>();
};

// Opens "flashdisk…" and "cdrom…" names (unchanged); `param` and `option` are not used.
DeviceHandle* FlashDiskOpen(const char* name, std::uint32_t param, std::uint32_t option);
DeviceHandle* CdromOpen(const char* name, std::uint32_t param, std::uint32_t option);
// The class-0 open of "flashdisk0" … "flashdisk9".
DeviceHandle* LegacyFlashDiskOpen(const char* name);

// The matching instance identifiers of the disk (0) or CD-ROM (1) list: upper-cased, at
// most 79 characters, at most 9 of them, in list order.
std::vector<std::string> StorageInstanceScan(int selector);

// Kind 4 (ScsiExchange): `*respLen` receives a 32-bit count, which
// DeviceExchange reduces to a byte, answering 0xFFFC when it exceeds 255.
std::uint32_t ScsiExchange(DeviceHandle* handle, std::uint32_t cmdLen, const std::uint8_t* cmd,
                           std::uint32_t* respLen, std::span<std::uint8_t> resp);

// The class-0 direct pass-through request. `*dataLength` gives the data length and receives
// the length returned; `*senseLength` receives the sense length. When `sense` is given and
// sense data came back, they are copied there (up to 32 bytes) and nothing more is done.
bool ScsiPassThroughDirect(platform::OsHandle handle, std::uint8_t lun, std::uint8_t* senseLength,
                           std::uint8_t* sense, std::uint32_t timeoutSeconds, std::uint8_t cdbLength,
                           const std::uint8_t* cdb, bool dataIn, std::uint32_t* dataLength,
                           std::uint8_t* data);

}  // namespace devicelink
