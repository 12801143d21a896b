#pragma once
// What a restore makes sure of before a step's batch writes a single file: the archive read whole
// here, sound, every member one this program reads and one that lands in its directory, on nothing
// unzip cannot replace; and room on the disks for what the step will make, in bytes and in inodes.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/host_path.h"

namespace keepsafe {

struct StepCheck {
    enum class Outcome { Go, NoArchives, DiskFull };
    Outcome outcome = Outcome::Go;
    std::string problem;  // for the line below the box
    // For each entry of the archive's directory, in its order: whether its member lands on something
    // there already (see LandingOf); empty when the archive is not there.
    std::vector<bool> landsOnSomething;
};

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
ArchiveTest TestArchiveWhole(const HostPath& archive);
// Whether the archive is still the very file test read, unchanged since.
bool StillTheSame(const ArchiveTest& test, const HostPath& archive);

// For the archive as the sysop named it and the target it is restored into; batchDirectory is where
// the batch runs, and where it writes UNZIP.BAT and ELEVEL.DAT (the stale ELEVEL.DAT already
// removed). An archive that is not there goes on to the batch, whose unzipper says so, as it always
// did. testedAhead, when given and still the same file, stands for reading the archive again.
StepCheck CheckBeforeWriting(const HostPath& archive, const HostPath& target, const HostPath& batchDirectory,
                             const ArchiveTest* testedAhead = nullptr);

// Whether the disk of directory (or of the directory it will be made in) is out of room: no block
// or no inode left for a file of ours.
bool DiskIsFull(const HostPath& directory);

}  // namespace keepsafe
