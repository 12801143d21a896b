// An archiver's job run and waited for, or in two halves, for a night that runs its archivers side
// by side: the same readying and the same judging of its end either way.
#include "dos/programs/archiver_job.h"

#include <utility>

namespace keepsafe {

CommandResult RunArchive(CommandSession& session, const ArchiveJob& job, ArchiverReadying readying) {
    ArchiverReady ready;
    readying(session, job, ready);
    if (ready.done)
        return ready.result;
    const CommandResult result = RunHostTool(session, ready.tool, ready.run, job.output);
    return ready.ending.judge(session, ready.ending, result);
}

StartedArchiver EndedAtStart(CommandResult result) {
    StartedArchiver started;
    started.done = true;
    started.result = std::move(result);
    return started;
}

StartedArchiver StartArchive(CommandSession& session, const ArchiveJob& job, ArchiverReadying readying) {
    ArchiverReady ready;
    readying(session, job, ready);
    if (ready.done)
        return EndedAtStart(ready.result);
    if (ready.ending.files == &ready.own) {  // a job without its caller's listing is no job to leave running
        return EndedAtStart(Refused(session, ready.program, "a listing of the directory to run beside others",
                                    ready.usageLevel));
    }
    StartedArchiver started;
    started.program = SpawnHostTool(session, ready.tool, ready.run, job.output);
    if (started.program.pid < 0)
        return EndedAtStart(ready.ending.judge(session, ready.ending, started.program.result));
    started.ending = std::move(ready.ending);
    return started;
}

CommandResult FinishArchive(CommandSession& session, StartedArchiver& started, int status) {
    if (started.done)
        return started.result;
    const CommandResult result = FinishSpawned(session, started.program, status);
    started.done = true;
    started.result = started.ending.judge(session, started.ending, result);
    started.ending.scratch.reset();  // the tool's scratch files go once it has ended
    return started.result;
}

}  // namespace keepsafe
