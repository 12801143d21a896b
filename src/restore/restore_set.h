#pragma once
// The six archives of a restore read whole before anything is written: each archive held open
// from its test to the end of its step, its members read from its directory once, and where each
// member lands in its directory (what it replaces, what is made anew).
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/host_path.h"
#include "program/program_context.h"
#include "restore/member_list.h"
#include "restore/zip_restore.h"

namespace keepsafe {

// A file as it was found: the archive read, or a live file a member lands on.
struct ArchiveIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};
};
ArchiveIdentity StampOf(const struct stat& st);
bool SameStamp(const ArchiveIdentity& a, const ArchiveIdentity& b);

struct SetStep {
    const RestoreStep* step = nullptr;
    std::string shown;  // the archive as the sysop named it
    bool resolved = false;
    HostPath archive, target;
    // The archive held open from its test to the end of its step, and the file as it was tested.
    int pin = -1;
    ArchiveIdentity tested;
    std::optional<std::string> problem;  // why the archive cannot be restored; none when it can
    MemberList members;
    std::vector<std::string> madeDirectories;  // relative to target, outermost first
    std::string targetMissing;                 // the outermost directory of the target not there yet
};

class RestoreSet {
  public:
    RestoreSet() = default;
    ~RestoreSet();
    RestoreSet(const RestoreSet&) = delete;
    RestoreSet& operator=(const RestoreSet&) = delete;
    std::vector<SetStep> steps;
    // The archive of a step let go at the end of its step.
    void Release(std::size_t index);
};

// One step's archive held, tested, its directory read once and its members' landings looked up;
// archive, target and shown set. A problem found is the step's problem.
void ReadSetStep(SetStep& step);
// The six archives read whole, each on a thread of its own, and their landings looked up.
void ReadWholeSet(ProgramContext& ctx, RestoreSet& set);
// Whether the step's archive is still the very file tested, unchanged, both as it is held and as
// its name leads; the reason when not.
std::optional<std::string> ArchiveChanged(const SetStep& step);

}  // namespace keepsafe
