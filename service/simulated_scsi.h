#pragma once
// FOR TESTS ONLY (the --simulated-scsi switch): SCSI devices that are simulated readers, so
// that a test can drive the whole path library → pipe → service → device without a USB
// reader. flashdisk 1 and cdrom 1 exist. Each takes the reader's vendor commands in
// pass-through requests: a send request (CDB FE F0, data out) carries the host frame
// (target, two length addends, command); the next receive request (CDB FE F1, data in)
// returns the answer frame 00, T (two bytes), the command's bytes in reverse order, 90 00.

#include "service/relay_service.h"

namespace relay {

DeviceAccess SimulatedScsiAccess();

}  // namespace relay
