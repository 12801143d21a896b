#pragma once
// A restore as one transaction: before a step writes, every live file it replaces is kept and the
// journal says so; after it, every file it restored is read back (restore_read_back.h); any failure
// puts every step back.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/host_path.h"
#include "host/result.h"
#include "restore/restore_set.h"
#include "transaction/journal.h"

namespace keepsafe {

class RestoreTransaction {
  public:
    RestoreTransaction(const HostPath& mainDirectory, RestoreSet& set) : main_(mainDirectory), set_(set) {}
    // The journal made, with the times of every directory the restore touches.
    Outcome Begin();
    // The step's part of the journal written, then every live file it replaces kept.
    Outcome KeepStep(std::size_t index);
    // Everything the journal on the disk names put back; it goes once the tree is as it was.
    PutBackReport Undo();
    // The restore whole: the kept files and the journal go.
    Outcome Commit();
    HostPath JournalPath() const { return main_.Child(RestoreJournalName); }

  private:
    Result<HostPath> FolderFor(const SetStep& step);

    HostPath main_;
    RestoreSet& set_;
    JournalFile file_;
    Journal journal_;  // its kept folders: the steps are on the disk alone
    bool begun_ = false;
    std::map<dev_t, HostPath> folders_;  // the kept folder of each file system
};

}  // namespace keepsafe
