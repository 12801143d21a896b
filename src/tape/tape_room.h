#pragma once
// The room the members of a tape need where they land, tallied member by member against the free
// space of each file system they land on (a BBS directory may be a link to another disk): bytes in
// whole blocks and inodes. A file replaced frees nothing: the restore keeps it until the tape is read
// back whole. Each file system's free space is taken when the first member landing on it is
// tallied, before anything lands there.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "host/host_path.h"
#include "tape/tape_problem.h"
#include "tape/tar_reader.h"

namespace keepsafe {

class TapeRoom {
  public:
    explicit TapeRoom(HostPath tree) : tree_(std::move(tree)) {}
    // The member (landing under its name beneath the tree) added; the problem once the members so
    // far need more than the file system they land on had free.
    std::optional<TapeProblem> Add(const TapeMember& member, const std::string& landing);

  private:
    struct Disk {
        HostPath shown;  // a directory on it, for the refusal
        std::uint64_t freeBytes = 0, freeInodes = 0, block = 4096;
        std::int64_t bytes = 0, inodes = 0;  // what the members so far need there
    };
    Disk* DiskOf(const std::string& landing);
    HostPath tree_;
    std::map<dev_t, Disk> disks_;
    std::map<std::string, dev_t> deviceOf_;  // by the directory a name lands in
};

}  // namespace keepsafe
