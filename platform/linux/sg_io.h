#pragma once
// The translation between a pass-through request block (platform/scsi.h) and the Linux
// SCSI generic request (sg_io_hdr), kept apart from the SG_IO call itself so that it can be
// checked without a device.

#include <scsi/sg.h>

#include <cstdint>
#include <span>

namespace platform::sg {

struct SgRequest {
  sg_io_hdr_t io{};
  std::uint8_t cdb[16] = {};  // io.cmdp points here: the request must stay where it is
};

// Fills `request` from `block`: CDB, direction (DataIn 1 from the device, 0 to it,
// 2 both ways; none without data), data (the block's data area, or `data` for a direct
// request, of DataTransferLength bytes), sense area and limit (TimeOutValue seconds in
// milliseconds). False when the block's layout is unusable or `data` is too short.
bool PrepareSgIo(std::span<std::uint8_t> block, bool direct, std::span<std::uint8_t> data,
                 SgRequest& request);

// Writes the outcome of a request that SG_IO carried out back into the block's header:
// ScsiStatus, SenseInfoLength (bytes of sense written) and DataTransferLength (bytes
// transferred). False when the request did not reach the device or failed on the way (an
// error of the host adapter or of the driver, a time-out); sense data alone are no failure.
bool CompleteSgIo(const SgRequest& request, std::span<std::uint8_t> block);

}  // namespace platform::sg
