// Linux has no registry: the only keys are the disk and CD-ROM instance lists, made from
// the SCSI generic devices present.

#include "platform/registry.h"

namespace platform {

Registry& RealRegistry() {
  static const std::unique_ptr<Registry> registry = MakeStorageRegistry(RealScsiDevices());
  return *registry;
}

}  // namespace platform
