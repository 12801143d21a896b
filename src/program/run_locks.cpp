/*
 * Takes the locks that keep two runs from working in one directory at a time. Lock does the work
 * for both entry points and moves what it gets into the caller's RunLocks, which must therefore
 * live as long as the run works.
 */
#include "program/run_locks.h"

#include "dos/kernel/dos_failure.h"
#include "host/host_files.h"

namespace keepsafe {

namespace {

void Lock(RunLocks& locks, const HostPath& directory, const char* what) {
    Result<RunLock> lock = LockDirectory(directory);
    if (lock) {
        locks.held.push_back(std::move(lock.Value()));
        return;
    }
    // Only a lock held elsewhere ends the run; after another error held simply gains nothing.
    if (lock.Error() == EWOULDBLOCK)
        throw DosFailure(
            FailureText("Run refused", directory.Shown(),
                        std::string("another KeepSafe is at work on this ") + what + ", " + lock.Reason()));
    // A destination that cannot be opened is named by the run's own failure when it is used.
}

}  // namespace

RunLocks LockRun(ProgramContext& ctx, const std::vector<HostPath>& destinations) {
    RunLocks locks;
    const HostPath bbs = ctx.dos.StartDirectory();
    Lock(locks, bbs, "BBS");
    std::vector<HostPath> locked{bbs};
    for (const HostPath& destination : destinations) {
        bool known = false;
        // Compared as files, not by spelling: for destinations A and A, the second finds the first
        // in locked and is skipped.
        for (const HostPath& directory : locked) known = known || SameFile(directory, destination);
        if (known)
            continue;
        Lock(locks, destination, "destination");
        locked.push_back(destination);
    }
    return locks;
}

void LockSetSource(ProgramContext& ctx, RunLocks& locks, const HostPath& directory) {
    if (directory.Empty() || SameFile(directory, ctx.dos.StartDirectory()))
        return;
    Lock(locks, directory, "destination");
}

}  // namespace keepsafe
