#include "restore/restore_checks.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>

#include "archive/archive_check.h"
#include "archive/archive_file.h"
#include "dos/kernel/dos_failure.h"
#include "host/case_free_names.h"
#include "host/host_files.h"
#include "restore/restore_room.h"

namespace keepsafe {

namespace {

// The files the batch makes beside itself.
constexpr const char* BatchFiles[] = {"UNZIP.BAT", "ELEVEL.DAT"};

// A disk as statvfs tells it, asked of the directory named or, when that is not there yet (a
// target unzip will make), of the nearest directory above it.
struct Disk {
    bool known = false;
    dev_t device = 0;
    std::uint64_t blockSize = 4096;
    std::uint64_t freeBytes = 0;
    bool countsInodes = false;  // a file system of no fixed number of inodes (btrfs) has none to count
    std::uint64_t freeInodes = 0;
    std::uint64_t missingLevels = 0;  // the directories on the way that are not there yet
};

Disk DiskOf(const HostPath& directory) {
    Disk disk;
    HostPath where = directory;
    struct statvfs fs {};
    struct stat st {};
    while (::statvfs(where.CStr(), &fs) != 0 || ::stat(where.CStr(), &st) != 0) {
        if (where.Str() == "/")
            return disk;
        where = where.Parent();
        ++disk.missingLevels;
    }
    disk.known = true;
    disk.device = st.st_dev;
    disk.blockSize = fs.f_frsize > 0 ? fs.f_frsize : 4096;
    disk.freeBytes = static_cast<std::uint64_t>(fs.f_bavail) * disk.blockSize;
    disk.countsInodes = fs.f_files > 0;
    disk.freeInodes = static_cast<std::uint64_t>(fs.f_favail);
    return disk;
}

// Why what is needed does not fit on the disk; empty when it does.
std::string WhyNoRoom(const std::string& what, const Room& needed, const Disk& disk, const HostPath& place) {
    if (needed.bytes > disk.freeBytes)
        return what + " need " + std::to_string(needed.bytes) + " bytes more on the disk of " +
               place.Shown() + ", which has " + std::to_string(disk.freeBytes) + " free";
    if (disk.countsInodes && needed.inodes > disk.freeInodes)
        return what + " need " + std::to_string(needed.inodes) + " more inodes on the disk of " +
               place.Shown() + ", which has " + std::to_string(disk.freeInodes) + " free";
    return "";
}

// What the batch's own files take that is not there yet: a block and an inode each.
Room BatchFilesRoom(const HostPath& batchDirectory, std::uint64_t blockSize) {
    Room room;
    CaseFreeNames names(batchDirectory);
    for (const char* name : BatchFiles) {
        if (PathExists(batchDirectory.Child(name)) || names.Find(name))
            continue;
        room.bytes += blockSize;
        ++room.inodes;
    }
    return room;
}

}  // namespace

bool DiskIsFull(const HostPath& directory) {
    const Disk disk = DiskOf(directory);
    return disk.known && (disk.freeBytes < disk.blockSize || (disk.countsInodes && disk.freeInodes == 0));
}

namespace {

bool Stamp(const HostPath& archive, ArchiveTest& test) {
    struct stat st {};
    if (::lstat(archive.CStr(), &st) != 0)
        return false;
    test.device = st.st_dev;
    test.inode = st.st_ino;
    test.size = st.st_size;
    test.changed = st.st_ctim;
    return true;
}

}  // namespace

ArchiveTest TestArchiveWhole(const HostPath& archive) {
    ArchiveTest test;
    test.stamped = Stamp(archive, test);
    const std::string named = archive.Shown();
    if (FormatOf(archive) == ArchiveFormat::Arj) {
        test.problem = FailureText("Not restored", named,
                                   "it is an ARJ archive; the restore menu restores ZIP backups (-M1) only: "
                                   "restore an ARJ backup by hand with arj, as the README shows");
    } else {
        ArchiveCheck check;
        check.archive = archive;
        check.format = ArchiveFormat::Zip;
        check.everyMemberReadHere = true;
        const ArchiveVerdict verdict = CheckArchive(check);
        if (!verdict.Sound())
            test.problem = FailureText("Not restored", named, VerdictWords(verdict));
    }
    // A file that changed while it was read is not the one the verdict is of.
    test.stamped = test.stamped && StillTheSame(test, archive);
    return test;
}

bool StillTheSame(const ArchiveTest& test, const HostPath& archive) {
    ArchiveTest now;
    return test.stamped && Stamp(archive, now) && now.device == test.device && now.inode == test.inode &&
           now.size == test.size && now.changed.tv_sec == test.changed.tv_sec &&
           now.changed.tv_nsec == test.changed.tv_nsec;
}

StepCheck CheckBeforeWriting(const HostPath& archive, const HostPath& target, const HostPath& batchDirectory,
                             const ArchiveTest* testedAhead) {
    StepCheck check;
    if (!PathExists(archive))
        return check;
    const ArchiveTest tested = testedAhead != nullptr && StillTheSame(*testedAhead, archive)
                                   ? *testedAhead
                                   : TestArchiveWhole(archive);
    if (!tested.problem.empty()) {
        check.outcome = StepCheck::Outcome::NoArchives;
        check.problem = tested.problem;
        return check;
    }
    const std::string named = archive.Shown();
    const Disk targetDisk = DiskOf(target);
    const Landing landing = LandingOf(archive, target, targetDisk.blockSize);
    check.landsOnSomething = landing.landsOnSomething;
    // unzip cannot remove a directory to put a file in its place (it would say the disk is full).
    if (!landing.onADirectory.empty()) {
        check.outcome = StepCheck::Outcome::NoArchives;
        check.problem = FailureText("Not restored", named,
                                    landing.onADirectory + " cannot land in " + target.Shown() +
                                        ": a directory of that name stands there");
        return check;
    }
    if (!targetDisk.known || !landing.read)
        return check;
    // The room on the target's disk: its files, the directories on its way that unzip makes, and,
    // when the batch runs on the same disk, the batch's own files.
    Room onTarget = landing.needed;
    onTarget.bytes += targetDisk.missingLevels * targetDisk.blockSize;
    onTarget.inodes += targetDisk.missingLevels;
    const Disk batchDisk = DiskOf(batchDirectory);
    Room forBatch = BatchFilesRoom(batchDirectory, batchDisk.blockSize);
    if (batchDisk.known && batchDisk.device == targetDisk.device) {
        onTarget.bytes += forBatch.bytes;
        onTarget.inodes += forBatch.inodes;
        forBatch = Room{};
    }
    std::string why = WhyNoRoom("its files", onTarget, targetDisk, target);
    if (why.empty() && batchDisk.known)
        why = WhyNoRoom("UNZIP.BAT and ELEVEL.DAT", forBatch, batchDisk, batchDirectory);
    if (!why.empty()) {
        check.outcome = StepCheck::Outcome::DiskFull;
        check.problem = FailureText("Not restored", named, why);
    }
    return check;
}

}  // namespace keepsafe
