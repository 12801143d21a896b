// PKZIP's job in two halves, for a night that runs its archivers side by side.
#include "dos/programs/host_equivalents.h"
#include "dos/programs/zip_job.h"

namespace keepsafe {

StartedArchiver StartZipArchive(CommandSession& session, const ArchiveJob& job) {
    StartedArchiver started;
    started.archive = job.archive;
    ZipReady ready;
    ReadyZip(session, job, ready);
    if (!ready.done && ready.files != &ready.own) {
        started.files = ready.files;
        started.program = SpawnHostTool(session, "zip", ready.run, job.output);
        if (started.program.pid >= 0)
            return started;
        ready.done = true;
        ready.result = ZipEnd(session, *ready.files, job.archive, started.program.result);
    }
    if (!ready.done) {  // a job without its caller's listing is no job to leave running
        ready.result = Refused(session, "PKZIP", "a listing of the directory to run beside others", 16);
    }
    started.done = true;
    started.result = ready.result;
    return started;
}

CommandResult FinishZipArchive(CommandSession& session, StartedArchiver& started, int status) {
    if (started.done)
        return started.result;
    const CommandResult result = FinishSpawned(session, started.program, status);
    started.done = true;
    started.result = ZipEnd(session, *started.files, started.archive, result);
    return started.result;
}

}  // namespace keepsafe
