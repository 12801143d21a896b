#pragma once
// Where the members of a ZIP archive will land in the directory it is restored into, and what that
// takes on the directory's disk: the blocks and the inodes of the files unzip makes, less what
// replacing the files there really frees.
#include <cstdint>
#include <string>
#include <vector>

#include "host/host_path.h"

namespace keepsafe {

struct Room {
    std::uint64_t bytes = 0;   // in whole blocks
    std::uint64_t inodes = 0;  // the files and directories made anew
};

struct Landing {
    bool read = false;  // false when the archive's directory could not be read: nothing else is known
    Room needed;
    // The first member whose place holds a directory, which unzip cannot replace; empty when none.
    std::string onADirectory;
    // For each entry of the archive's directory, in its order: whether the member lands on something
    // that is there already (the file it replaces when unzip is told yes), exactly or case-free.
    std::vector<bool> landsOnSomething;
};

// A member lands on the name it is stored under, or else on a regular file whose name is the same
// but for case (which the PKUNZIP equivalent renames for it). Replacing a file frees the blocks it
// holds (st_blocks) only when no other link holds them, and needs an inode anew when one does; a
// member with nothing in its place needs an inode and its blocks; so does each directory an entry
// of the archive makes.
Landing LandingOf(const HostPath& archive, const HostPath& target, std::uint64_t blockSize);

}  // namespace keepsafe
