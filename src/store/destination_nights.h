#pragma once
// Kept nights at the destination: when tonight's set comes in, last night's six stay in a folder
// of the destination named for the night they were made (store/kept_nights.h names it); the
// oldest of those folders beyond what is kept go.
#include <string>
#include <vector>

#include "host/host_path.h"
#include "store/kept_nights.h"
#include "store/night_journal.h"

namespace keepsafe {

// The destination directory as a store of nights. A folder of it counts only as itself, never
// through a link to one elsewhere.
class DestinationNights : public NightStore {
  public:
    DestinationNights(HostPath destination, std::vector<std::string> archives)
        : destination_(std::move(destination)), archives_(std::move(archives)) {}
    // The store itself lists empty when it cannot be read.
    Result<std::vector<StoreEntry>> List(const std::string& folder) override;
    // The archives standing in the destination linked into the new folder (the files themselves,
    // so that the set in the destination is never without them while tonight's are renamed over
    // it), the folder flushed; a failure carries the errno it came from.
    Outcome Make(const std::string& folder) override;
    Outcome Remove(const std::string& folder) override;
    std::string Shown(const std::string& folder) const override { return destination_.Child(folder).Shown(); }

  private:
    HostPath destination_;
    std::vector<std::string> archives_;
};

// The folder last night's set of destination goes to, by the day its MAIN.KSA was made. A folder
// of that name that is not KeepSafe's is named in a note and passed over. Empty when there is no
// last night's set, and (with a note) when it is not whole or every name of its day is taken.
HostPath NightFolderFor(const HostPath& destination, const std::vector<std::string>& archives,
                        std::vector<std::string>& notes);

// Last night's archives kept in folder (with a journal, "kept FOLDER" recorded first, or "aside
// FOLDER" when aside: the folder only holds them during the swap, and a set that is not whole goes
// there too): each linked there under its name (the files themselves, so that the set in the
// destination is never without them while tonight's are renamed over it), or, where the
// destination refuses links (vfat, exFAT, many SMB shares: EPERM, EXDEV, ENOTSUP, EMLINK), renamed
// there (tonight's six stand staged beside them, so a whole set is on the disk at every moment);
// the folder and the destination flushed. A failure is a DosFailure, and leaves no folder behind.
void KeepLastNight(const HostPath& destination, const HostPath& folder,
                   const std::vector<std::string>& archives, NightJournal* journal = nullptr,
                   bool aside = false);

// The way back from KeepLastNight: each archive in folder that is not the one of its name in the
// destination renamed back over it (the one of its name linked there simply unlinked), then the
// folder removed. Twice is as once.
Outcome PutLastNightBack(const HostPath& destination, const HostPath& folder,
                         const std::vector<std::string>& archives);

// The archives of a night folder (by their names, in any letter case) removed, then the folder;
// one that is gone already is no failure, one that still holds anything else is.
Outcome RemoveNightFolder(const HostPath& folder, const std::vector<std::string>& archives);

// The oldest of KeepSafe's own night folders (by the night each set was made) removed until
// keep - 1 are left (tonight's set, in the destination itself, is the keep-th); a folder named
// like one that holds anything else, or a set dated after tonight's, is left alone and named in
// a note. With a journal, "forget FOLDER" is recorded before each goes.
void ForgetOldNights(const HostPath& destination, unsigned keep, const std::vector<std::string>& archives,
                     std::vector<std::string>& notes, NightJournal* journal = nullptr);

}  // namespace keepsafe
