#pragma once
// The end of a restore: the restore its journal covers made whole or undone, the journal held as it
// was written or read back from the disk (for a journal written by another part of the program: the
// tape program, which ends before the restore knows whether a signal came while it ran).
#include "host/host_path.h"
#include "host/result.h"
#include "transaction/journal.h"

namespace keepsafe {

// The restore the journal covers undone, whatever it says; the journal removed once the tree is as
// it was, and the times of the directory that held it put back. No journal: nothing to undo.
PutBackReport UndoJournal(const HostPath& journal);
// The same for a journal held as it was written (journal: what the file at path says).
PutBackReport UndoJournal(const Journal& journal, const HostPath& path);
// A journal that says its restore was read back whole: the kept files and their folders removed,
// then the journal, the directories that held them left with the times they had. A failure for a
// journal that says no such thing (its restore is then undone by the caller).
Outcome CommitJournal(const HostPath& journal);

}  // namespace keepsafe
