#pragma once
// A live file kept before a restore step replaces it, and put back when the restore is undone: a
// hard link in a kept folder on the file's own file system, or a copy (contents, mode, owner and
// times) where the file system refuses the link.
#include <string>

#include "host/host_path.h"
#include "host/result.h"
#include "transaction/journal.h"

namespace keepsafe {

// The folder of kept files made (mode 0700, never over anything there).
Outcome MakeKeptFolder(const HostPath& folder);
// live kept under kept (a name free in its kept folder); whether by a link or a copy.
Outcome KeepFile(const HostPath& live, const HostPath& kept, bool& copied);
// The kept file back in the live file's place, with the mode, owner and times it had. A kept file
// that is not there (never kept, or put back already) is nothing to do.
Outcome PutBackFile(const KeptEntry& entry, bool& didSomething);
// The state (mode, owner, times) written onto path, never through a link.
Outcome ApplyState(const HostPath& path, const FileState& state);

}  // namespace keepsafe
