#pragma once
// The room a whole restore needs on each file system before it writes: every member's blocks and
// an inode for each (the files they replace are kept until the sixth archive is in, so replacing
// frees nothing until then), the directories made, the copies of the files that cannot be kept by
// a link, the kept folders, the journal, UNZIP.BAT and ELEVEL.DAT.
#include <cstdint>
#include <optional>
#include <string>

#include "host/host_path.h"
#include "restore/restore_set.h"

namespace keepsafe {

struct RoomVerdict {
    std::size_t step = 0;                // the step at which the room runs out
    std::optional<std::string> problem;  // none when the whole restore fits
};
RoomVerdict RoomForTheSet(const RestoreSet& set, const HostPath& mainDirectory);

// What one step takes on its target's disk, in blocks of blockSize: bytes and inodes.
struct StepRoom {
    std::uint64_t bytes = 0, inodes = 0;
};
StepRoom RoomOfStep(const SetStep& step, std::uint64_t blockSize);

// Whether a live file will be kept by a copy: the restorer may not link a file of another owner
// (protected hard links) unless it is root.
bool KeptByACopy(const Member& member);

// Whether the disk of directory (or of the directory it will be made in) is out of room.
bool DiskIsOutOfRoom(const HostPath& directory);

}  // namespace keepsafe
