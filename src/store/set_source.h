#pragma once
// The directory a restore or -CHECK reads a set from, made fit to be read: held as a backup holds
// its destination, and a night broken off there (its journal left) settled first, as the next
// night would settle it, so that the set read is one whole night's, never the six of two.
#include <string>
#include <vector>

#include "host/host_path.h"
#include "program/run_locks.h"

namespace keepsafe {

// directory locked into locks (LockSetSource) and its night's journal settled, with the note that
// says how in notes. A backup at work there, or a journal that cannot be settled, is a DosFailure
// naming it (the journal then stays, and the set is not read). An empty directory is nothing.
void HoldSetSource(ProgramContext& ctx, RunLocks& locks, const HostPath& directory,
                   std::vector<std::string>& notes);

}  // namespace keepsafe
