#pragma once
// The first thing a restore makes sure of before it writes a single file: each archive read whole
// here and sound, every member one this program reads.
#include <optional>
#include <string>

#include "host/host_path.h"

namespace keepsafe {

// The archive read whole here and found sound, or not: the first of the checks, and the one that
// takes time, so that it can be made while the step before still runs (it writes nothing and
// touches no screen). It holds for the archive only as long as the file is the one it read, which
// the caller, who holds the archive open, makes sure of (restore_set.h's ArchiveChanged).
struct ArchiveTest {
    std::optional<std::string> problem;  // none when the archive is sound
};
// held: the archive already open, read through it rather than through its name again (-1: open it).
ArchiveTest TestArchiveWhole(const HostPath& archive, int held = -1);

}  // namespace keepsafe
