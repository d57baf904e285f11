#pragma once
// The system's SCSI devices for the relay: the readers' disk and CD-ROM drives, numbered from 1
// in the order the system lists them, carried by SCSI generic pass-through.

#include "service/relay_service.h"

namespace relay {

// openScsi, passThrough and closeScsi over the system's devices.
DeviceAccess ScsiAccess();

}  // namespace relay
