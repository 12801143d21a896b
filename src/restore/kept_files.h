#pragma once
// After an archive's unzip: how many of the members that landed on a file there did not replace it.
// unzip asks before it overwrites; a "no", or the end of its input (which it takes for "[N]one"),
// keeps the file as it was, and its exit code says nothing of it.
#include <cstdint>
#include <vector>

#include "host/host_path.h"

namespace keepsafe {

// The members of the archive marked in landsOnSomething (one mark per entry of its directory, in
// its order, as the check before writing found them) whose place in target now holds anything but
// a regular file of the member's size and CRC-32; matched as a member lands, exactly or case-free.
std::uint64_t FilesKept(const HostPath& archive, const HostPath& target,
                        const std::vector<bool>& landsOnSomething);

}  // namespace keepsafe
