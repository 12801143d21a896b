#pragma once
// One run at a time on a BBS, and one into a destination: the locks a backup or a restore holds
// while it works, taken before anything is touched.
#include <vector>

#include "host/host_path.h"
#include "host/run_lock.h"
#include "program/program_context.h"

namespace keepsafe {

struct RunLocks {
    std::vector<RunLock> held;
};

// The lock on the BBS (the directory KeepSafe was started in) and on each destination directory.
// Another run holding one is a DosFailure naming it.
RunLocks LockRun(ProgramContext& ctx, const std::vector<HostPath>& destinations);

// The directory a restore or -CHECK reads a set from, locked as a destination is, so that no backup
// swaps the set while it is read (the BBS's own directory, which the run has locked already, is not
// locked twice). A backup at work there is a DosFailure naming it.
void LockSetSource(ProgramContext& ctx, RunLocks& locks, const HostPath& directory);

}  // namespace keepsafe
