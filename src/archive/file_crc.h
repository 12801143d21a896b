#pragma once
// The CRC-32 of a file on the disk, as an archive records it for a member, to tell whether the
// file is what the archive holds.
#include <cstdint>

#include "host/host_path.h"
#include "host/result.h"

namespace keepsafe {

// Read a quarter of a megabyte at a time, never through a symbolic link, only a regular file.
Result<std::uint32_t> FileCrc32(const HostPath& path);

}  // namespace keepsafe
