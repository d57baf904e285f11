/*
 * Accepts a forwarded pass-through block only when its decoded header holds a 12-byte CDB, FE F0
 * or FE F1, in the matching direction with bytes 3 onward zero; it then clamps the time-out,
 * writing the header back only when it changed.
 */
#include "service/scsi_commands.h"

#include <algorithm>

#include "platform/scsi.h"

namespace relay {

bool TakeReaderCommand(std::span<std::uint8_t> block) {
  platform::PassThroughHeader h;
  if (!platform::DecodePassThroughHeader(block, h) || h.cdbLength != 12 || h.cdb[0] != 0xFE) {
    return false;
  }
  // A 300-byte send must carry 0x2C, the low byte of its length.
  const bool send = h.cdb[1] == 0xF0 && h.dataIn == platform::kScsiDataOut &&
                    h.cdb[2] == static_cast<std::uint8_t>(h.dataTransferLength);
  const bool receive = h.cdb[1] == 0xF1 && h.dataIn == platform::kScsiDataIn &&
                       (h.cdb[2] == 0x00 || h.cdb[2] == 0x05);
  if ((!send && !receive) ||
      !std::all_of(h.cdb + 3, h.cdb + sizeof h.cdb, [](std::uint8_t b) { return b == 0; })) {
    return false;
  }
  if (h.timeOutValue > kLongestScsiSeconds) {
    h.timeOutValue = kLongestScsiSeconds;
    platform::EncodePassThroughHeader(h, block);
  }
  return true;
}

}  // namespace relay
