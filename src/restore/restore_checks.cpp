#include "restore/restore_checks.h"

#include <sys/stat.h>

#include "archive/archive_check.h"
#include "archive/archive_file.h"
#include "dos/kernel/dos_failure.h"

namespace keepsafe {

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

ArchiveTest TestArchiveWhole(const HostPath& archive, int held) {
    ArchiveTest test;
    test.stamped = Stamp(archive, test);
    const std::string named = archive.Shown();
    ArchiveFile start = held >= 0 ? ArchiveFile(held, 512) : ArchiveFile(archive, 512);
    if (FormatOf(start) == ArchiveFormat::Arj) {
        test.problem = FailureText("Not restored", named,
                                   "it is an ARJ archive; the restore menu restores ZIP backups (-M1) only: "
                                   "restore an ARJ backup by hand with arj, as the README shows");
    } else {
        ArchiveCheck check;
        check.archive = archive;
        check.held = held;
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

}  // namespace keepsafe
