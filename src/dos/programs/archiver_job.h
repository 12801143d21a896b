#pragma once
// The two ends of an archiver's job (PKZIP's zip, ARJ's arj), shared by the runs that wait for it
// (ZipArchive, ArjArchive) and by those that leave it to run beside others (StartPkzipOn,
// StartArjOn, FinishArchive): the job made ready to start, and its end judged.
#include <unistd.h>

#include "dos/programs/host_equivalents.h"

namespace keepsafe {

// An archiver job made ready to start: the host tool and how it runs (for zip, the name list open
// as its standard input, the archive made as its standard output), and how its end is judged; or,
// when there is nothing to start, its end (done).
struct ArchiverReady {
    bool done = false;
    CommandResult result;
    std::string program;  // as the user knows it ("PKZIP"), and its code for a line it does not take
    int usageLevel = 0;
    std::string tool;
    HostToolRun run;
    DirectoryListing own;  // the directory as read now, for a job without its caller's listing
    ArchiverEnding ending;
    ArchiverReady() = default;
    ~ArchiverReady() {
        for (int fd : {run.inputFd, run.outputFd})
            if (fd >= 0)
                ::close(fd);
    }
    ArchiverReady(const ArchiverReady&) = delete;
    ArchiverReady& operator=(const ArchiverReady&) = delete;
};

// How a job is made ready: checked (its archive must be new), an archive with no files written
// at once, else everything the tool needs made for it.
using ArchiverReadying = void (*)(CommandSession& session, const ArchiveJob& job, ArchiverReady& ready);
void ReadyZip(CommandSession& session, const ArchiveJob& job, ArchiverReady& ready);
void ReadyArj(CommandSession& session, const ArchiveJob& job, ArchiverReady& ready);

// The job made ready, its tool run and waited for, its end judged.
CommandResult RunArchive(CommandSession& session, const ArchiveJob& job, ArchiverReadying readying);
// The job made ready and its tool started, not waited for (FinishArchive judges its end).
StartedArchiver StartArchive(CommandSession& session, const ArchiveJob& job, ArchiverReadying readying);

}  // namespace keepsafe
