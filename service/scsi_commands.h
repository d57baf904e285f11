#pragma once
// The SCSI commands the service carries out for a library. Anyone who may read and write a
// reader's SCSI generic node may send it any command (the kernel filters commands only for
// read-only opens), so the service passes on only what the library itself sends to a reader
// over USB mass storage (devicelink/mass_storage.cpp), all in 12-byte CDBs:
//
//   FE F0 n 00 …   data out: the host frame, n the low byte of its length
//   FE F1 00 00 …  data in: the answer frame
//   FE F1 05 00 …  data in: the answer frame, as older readers are asked for it
//
// and clamps the time-out to the longest the library asks for (180 s).

#include <cstdint>
#include <span>

namespace relay {

inline constexpr std::uint32_t kLongestScsiSeconds = 180;

// True when the pass-through block (its 44-byte header first) carries one of the commands
// above in the direction that command takes; its time-out is then clamped in place.
bool TakeReaderCommand(std::span<std::uint8_t> block);

}  // namespace relay
