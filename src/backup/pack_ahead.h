#pragma once
// A night packed ahead: the archivers of the six directories run side by side, as many at once as
// the machine has cores and memory for, each archive checked on a thread of its own as soon as its
// archiver has ended, while the status page still tells the rows in their order: each turns "OK"
// once it and every row before it are made, checked and staged. Only the archivers (children) and
// the checks (reading) run ahead; the listing, the staging, the night's journal and every screen
// write stay on the main thread, in row order, and no DOS service is asked from another thread.
#include "backup/night_rows.h"

namespace keepsafe {

// How many archivers the night runs at once: 1 (one directory at a time, as ever) on one core,
// with KEEPSAFE_JOBS=1, or when an archiver is a sysop's own program (it may not expect company);
// else the cores this process may use, KEEPSAFE_JOBS at most, and never more than six.
unsigned ArchiversAtOnce(ProgramContext& ctx, const ArchiveMethod& method);

// The archiver's own peak while it archives a directory of files, as the night reckons it against
// the memory the system has to give: a few megabytes of its own, and for each name about 200 bytes
// for zip, 100 for arj (which keeps a shorter record of each file it is to add).
std::uint64_t ArchiverMemory(const ArchiveMethod& method, std::size_t files);

// The six rows with up to jobs archivers at once (jobs > 1). A failure anywhere ends the archivers
// still running (SIGTERM, then SIGKILL, each waited for) and lets every check in hand finish; the
// DosFailure thrown is that of the first row, in row order, that failed, which night.inHand then
// names; the archives made ahead are in night.madeAhead for the tidying up.
void PackAhead(ProgramContext& ctx, const ArchiveMethod& method, unsigned jobs, BackupNight& night);

}  // namespace keepsafe
