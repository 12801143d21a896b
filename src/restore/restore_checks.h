#pragma once
// The first thing a restore makes sure of before it writes a single file: each archive read whole
// here and sound, every member one this program reads.
#include <sys/stat.h>

#include <string>

#include "host/host_path.h"

namespace keepsafe {

// The archive read whole here and found sound, or not: the first of the checks, and the one that
// takes time, so that it can be made while the step before still runs (it writes nothing and
// touches no screen). It holds for the archive only as long as the file is the one it read.
struct ArchiveTest {
    std::string problem;  // empty when the archive is sound
    // The file as it stood when it was read: its device, inode, size and change time.
    bool stamped = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec changed {};
};
// held: the archive already open, read through it rather than through its name again (-1: open it).
ArchiveTest TestArchiveWhole(const HostPath& archive, int held = -1);
// Whether the archive is still the very file test read, unchanged since.
bool StillTheSame(const ArchiveTest& test, const HostPath& archive);

}  // namespace keepsafe
