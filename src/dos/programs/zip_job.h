#pragma once
// The two ends of PKZIP's job, shared by ZipArchive, which runs zip and waits, and by
// StartZipArchive and FinishZipArchive, which leave it to run beside others.
#include <unistd.h>

#include "dos/programs/host_equivalents.h"

namespace keepsafe {

// A zip job made ready to start: the name list written and open as zip's standard input, the
// archive made as its standard output; or, when there is nothing to start, its end (done).
struct ZipReady {
    bool done = false;
    CommandResult result;
    HostToolRun run;
    DirectoryListing own;
    const DirectoryListing* files = nullptr;
    ZipReady() = default;
    ~ZipReady() {
        for (int fd : {run.inputFd, run.outputFd})
            if (fd >= 0)
                ::close(fd);
    }
    ZipReady(const ZipReady&) = delete;
    ZipReady& operator=(const ZipReady&) = delete;
};

// The job checked (its archive must be new), an empty directory's archive written, else the name
// list written and the archive opened for zip.
void ReadyZip(CommandSession& session, const ArchiveJob& job, ZipReady& ready);
// zip's end judged: a file it could not read, every file gone while it worked, and what is left of
// a run that failed removed.
CommandResult ZipEnd(CommandSession& session, const DirectoryListing& files, const HostPath& archive,
                     CommandResult result);

}  // namespace keepsafe
