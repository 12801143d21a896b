#pragma once
// What a restore makes sure of before a step's batch writes a single file: the archive read whole
// here, sound, every member one this program reads and one that lands in its directory; and room
// on the target's disk for what its members will take.
#include <cstdint>
#include <string>

#include "host/host_path.h"

namespace keepsafe {

struct StepCheck {
    enum class Outcome { Go, NoArchives, DiskFull };
    Outcome outcome = Outcome::Go;
    std::string problem;  // for the line below the box
};

// For the archive as the sysop named it (shownArchive) and the target it is restored into. An
// archive that is not there goes on to the batch, whose unzipper says so, as it always did.
StepCheck CheckBeforeWriting(const HostPath& archive, const HostPath& target);

// The bytes the members of a sound ZIP archive will take on the target's disk, less what the files
// they replace take now (each matched as a member lands: exactly, or else without regard to case).
std::uint64_t RoomNeeded(const HostPath& archive, const HostPath& target, std::uint64_t blockSize);

}  // namespace keepsafe
