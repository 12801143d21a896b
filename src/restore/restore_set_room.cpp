/*
 * Adds up, device by device, the blocks and inodes a whole restore takes and holds them against
 * what is free. RoomForTheSet starts with the main directory's own files, then adds one step at a
 * time through RoomOfStep and stops at the first step after which a sum no longer fits. Steps
 * whose targets share a device draw on one sum. A step whose disk cannot be measured adds nothing.
 */
#include "restore/restore_set_room.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <map>

#include "dos/kernel/dos_failure.h"
#include "host/case_free_names.h"
#include "host/host_files.h"

namespace keepsafe {

namespace {

struct Disk {
    bool known = false;
    dev_t device = 0;
    std::uint64_t blockSize = 4096;
    std::uint64_t freeBytes = 0;
    bool countsInodes = false;  // a file system of no fixed number of inodes (btrfs) has none to count
    std::uint64_t freeInodes = 0;
    HostPath where;
};

// Climbs from directory to the nearest ancestor that both calls accept, since a target may not be
// made yet: with /a there but not /a/b, a target of /a/b/c is measured at /a. known stays false
// when even the root fails.
Disk DiskOf(const HostPath& directory) {
    Disk disk;
    HostPath where = directory;
    struct statvfs fs {};
    struct stat st {};
    while (::statvfs(where.CStr(), &fs) != 0 || ::stat(where.CStr(), &st) != 0) {
        if (where.Str() == "/")
            return disk;
        where = where.Parent();
    }
    disk.known = true;
    disk.device = st.st_dev;
    disk.blockSize = fs.f_frsize > 0 ? fs.f_frsize : 4096;
    disk.freeBytes = static_cast<std::uint64_t>(fs.f_bavail) * disk.blockSize;
    disk.countsInodes = fs.f_files > 0;
    disk.freeInodes = static_cast<std::uint64_t>(fs.f_favail);
    disk.where = directory;
    return disk;
}

// Rounds up to whole blocks: with blocks of 4096, 1 byte takes 4096, 4097 bytes take 8192 and 0
// take none. blockSize must not be 0, which DiskOf sees to.
std::uint64_t Blocks(std::uint64_t bytes, std::uint64_t blockSize) {
    return (bytes + blockSize - 1) / blockSize * blockSize;
}

struct Need {
    Disk disk;
    std::uint64_t bytes = 0, inodes = 0;
    void Add(std::uint64_t b, std::uint64_t i) {
        bytes += b;
        inodes += i;
    }
    std::string WhyNot() const {
        if (bytes > disk.freeBytes)
            return "the six archives need " + std::to_string(bytes) + " bytes more on the disk of " +
                   disk.where.Shown() + ", which has " + std::to_string(disk.freeBytes) + " free";
        if (disk.countsInodes && inodes > disk.freeInodes)
            return "the six archives need " + std::to_string(inodes) + " more inodes on the disk of " +
                   disk.where.Shown() + ", which has " + std::to_string(disk.freeInodes) + " free";
        return "";
    }
};

Need& NeedOn(std::map<dev_t, Need>& needs, const HostPath& directory) {
    const Disk disk = DiskOf(directory);
    Need& need = needs[disk.device];
    if (!need.disk.known)
        need.disk = disk;
    return need;
}

void AddStep(const SetStep& step, Need& need) {
    const StepRoom room = RoomOfStep(step, need.disk.blockSize);
    need.Add(room.bytes, room.inodes);
}

}  // namespace

StepRoom RoomOfStep(const SetStep& step, std::uint64_t block) {
    StepRoom room;
    std::uint64_t levels = step.madeDirectories.size();
    // Counts the target's own missing levels: with target /a/b/c and /a/b the outermost missing,
    // /a/b/c and /a/b count, and the shorter /a ends the loop.
    for (HostPath up = step.target;
         !step.targetMissing.empty() && up.Str().size() >= step.targetMissing.size(); up = up.Parent())
        ++levels;
    room.bytes += levels * block;
    room.inodes += levels;
    bool keepsAny = false;
    for (const Member& member : step.members) {
        room.bytes += Blocks(member.size, block);
        ++room.inodes;
        if (member.there.empty())
            continue;
        keepsAny = true;
        if (KeptByACopy(member)) {
            room.bytes += Blocks(member.landing.blocks, block);
            ++room.inodes;
        }
    }
    if (keepsAny) {
        // Counted for each step that replaces something, though steps on one device share a
        // folder, so the sum can come out a little high.
        room.bytes += block;  // the kept folder
        ++room.inodes;
    }
    return room;
}

bool KeptByACopy(const Member& member) {
    const uid_t me = ::geteuid();
    return me != 0 && member.landing.owner != me;
}

bool DiskIsOutOfRoom(const HostPath& directory) {
    const Disk disk = DiskOf(directory);
    return disk.known && (disk.freeBytes < disk.blockSize || (disk.countsInodes && disk.freeInodes == 0));
}

RoomVerdict RoomForTheSet(const RestoreSet& set, const HostPath& mainDirectory) {
    RoomVerdict verdict;
    std::map<dev_t, Need> needs;
    Need& main = NeedOn(needs, mainDirectory);
    CaseFreeNames names(mainDirectory);
    for (const char* file : {"UNZIP.BAT", "ELEVEL.DAT", ".KEEPSAFE.JNL"})
        if (!names.Find(file))
            main.Add(main.disk.blockSize, 1);
    for (std::size_t i = 0; i < set.steps.size(); ++i) {
        const SetStep& step = set.steps[i];
        Need& need = NeedOn(needs, step.target);
        if (!need.disk.known)
            continue;
        AddStep(step, need);
        // Looks at each disk summed so far, not just this step's: the main directory's files were
        // added before the loop, so their disk can be the short one at the first step.
        for (const auto& [device, each] : needs) {
            const std::string why = each.WhyNot();
            if (!why.empty()) {
                verdict.step = i;
                verdict.problem = FailureText("Not restored", step.shown, why);
                return verdict;
            }
        }
    }
    return verdict;
}

}  // namespace keepsafe
