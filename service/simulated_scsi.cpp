/*
 * Simulates reader drives behind pass-through: only drive 1 opens, and each open takes the next
 * handle. A send on a handle builds an answer frame that the next receive on that handle hands
 * back. All handles share one state, whose mutex is held across each whole request.
 */
#include "service/simulated_scsi.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace relay {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Little32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}
void PutLittle32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Readers {
  std::mutex mutex;
  std::map<platform::OsHandle, Bytes> pending;  // answer frame waiting for a receive
  platform::OsHandle next = 1;
};

// Header fields of the pass-through block (little-endian): CdbLength at 6, SenseInfoLength
// at 7, DataIn at 8, DataTransferLength at 12, data offset at 20, SenseInfoOffset at 24,
// CDB at 28.
bool Carry(Readers& readers, platform::OsHandle device, std::uint8_t* block, std::size_t size) {
  constexpr std::size_t kHeader = 44;
  // A CDB length of 0 or above 16 is refused, as is a block too short for the header.
  if (size < kHeader || block[6] == 0 || block[6] > 16) return false;
  const std::uint32_t length = Little32(block + 12);
  const std::uint32_t offset = Little32(block + 20);
  if (offset < kHeader || offset > size || length > size - offset) return false;
  std::uint8_t* data = block + offset;
  const std::uint8_t* cdb = block + 28;
  block[7] = 0;  // no sense data
  std::lock_guard lock(readers.mutex);
  if (cdb[0] == 0xFE && cdb[1] == 0xF0 && block[8] == 0) {
    if (length < 3) return false;
    // The command's length is the sum of data bytes 1 and 2, capped at what follows the three-byte
    // prefix: a transfer length of 8 with a sum of 10 gives 5.
    const std::size_t commandLength = std::min<std::size_t>(data[1] + data[2], length - 3);
    Bytes answer(data + 3, data + 3 + commandLength);
    // The answer is the command reversed, followed by status 90 00.
    std::reverse(answer.begin(), answer.end());
    answer.push_back(0x90);
    answer.push_back(0x00);
    Bytes frame = {0x00};
    const std::size_t total = answer.size();
    // The frame is 00 then a two-byte length: below 0x80 as 00 n, otherwise 0x80 ORed with the
    // high byte, so 300 bytes gives 81 2C.
    if (total < 0x80) {
      frame.push_back(0x00);
      frame.push_back(static_cast<std::uint8_t>(total));
    } else {
      frame.push_back(static_cast<std::uint8_t>(0x80 | (total >> 8)));
      frame.push_back(static_cast<std::uint8_t>(total));
    }
    frame.insert(frame.end(), answer.begin(), answer.end());
    // An answer not yet received is replaced.
    readers.pending[device] = std::move(frame);
    return true;
  }
  if (cdb[0] == 0xFE && cdb[1] == 0xF1 && block[8] == 1) {
    // With nothing pending, operator[] yields an empty frame, so the receive delivers zero bytes;
    // the entry is then dropped.
    Bytes frame = std::move(readers.pending[device]);
    readers.pending.erase(device);
    const std::size_t n = std::min<std::size_t>(frame.size(), length);
    if (n != 0) std::memcpy(data, frame.data(), n);
    // The transfer length becomes the number of bytes actually copied, at most the size of the
    // requested area.
    PutLittle32(block + 12, static_cast<std::uint32_t>(n));
    return true;
  }
  return false;  // a request no reader takes
}

}  // namespace

DeviceAccess SimulatedScsiAccess() {
  auto readers = std::make_shared<Readers>();
  DeviceAccess access;
  access.openScsi = [readers](bool cdrom, std::uint8_t number) {
    if (number != 1) return platform::kInvalidOsHandle;
    std::lock_guard lock(readers->mutex);
    const platform::OsHandle handle = readers->next++;
    // Registers the handle with no answer pending.
    readers->pending[handle];
    (void)cdrom;
    return handle;
  };
  access.passThrough = [readers](platform::OsHandle device, std::uint8_t* block,
                                 std::size_t size, bool) {
    return Carry(*readers, device, block, size);
  };
  access.closeScsi = [readers](platform::OsHandle device) {
    std::lock_guard lock(readers->mutex);
    readers->pending.erase(device);
  };
  return access;
}

}  // namespace relay
