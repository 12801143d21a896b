/*
 * Decides whether an archive can be restored, and puts any refusal into words for the caller
 * instead of throwing.
 */
#include "restore/restore_checks.h"

#include "archive/archive_check.h"
#include "archive/archive_file.h"
#include "dos/kernel/dos_failure.h"

namespace keepsafe {

ArchiveTest TestArchiveWhole(const HostPath& archive, int held) {
    ArchiveTest test;
    const std::string named = archive.Shown();
    // With a held descriptor both this look at the format and the check below use the open file,
    // not whatever the name leads to by now.
    ArchiveFile start = held >= 0 ? ArchiveFile(held, 512) : ArchiveFile(archive, 512);
    if (FormatOf(start) == ArchiveFormat::Arj) {
        test.problem = FailureText("Not restored", named,
                                   "it is an ARJ archive; the restore menu restores ZIP backups (-M1) only: "
                                   "restore an ARJ backup by hand with arj, as the README shows");
    } else {
        // Whatever is not ARJ is checked as ZIP, so a file of another kind is left to the verdict.
        ArchiveCheck check;
        check.archive = archive;
        check.held = held;
        check.format = ArchiveFormat::Zip;
        check.everyMemberReadHere = true;
        const ArchiveVerdict verdict = CheckArchive(check);
        if (!verdict.Sound())
            test.problem = FailureText("Not restored", named, VerdictWords(verdict));
    }
    return test;
}

}  // namespace keepsafe
