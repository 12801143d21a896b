/*
 * Takes the lock on the directory before replaying its night journal, and does nothing for an
 * empty path.
 */
#include "store/set_source.h"

#include "store/night_settle.h"

namespace keepsafe {

void HoldSetSource(ProgramContext& ctx, RunLocks& locks, const HostPath& directory,
                   std::vector<std::string>& notes) {
    if (directory.Empty())
        return;
    LockSetSource(ctx, locks, directory);
    ReplayNightJournal(directory, notes);
}

}  // namespace keepsafe
