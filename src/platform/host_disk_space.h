#pragma once
// Free space of the host file system, put into the registers DOS function 36h answers with.
#include <string>

#include "dos/kernel/host_interfaces.h"

namespace keepsafe {

class HostDiskSpace : public DiskSpace {
  public:
    // The space an unprivileged user may still fill; a directory the system cannot measure
    // answers like a drive that does not exist (AX = FFFFh).
    Function36Answer AskFunction36(const std::string& hostDirectory) override;
};

}  // namespace keepsafe
