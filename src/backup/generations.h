#pragma once
// Several nights kept at a destination: when tonight's set comes in, last night's six stay in a
// folder of the destination named for the night they were made, in DOS 8.3 form so that it can be
// typed at the restore prompt (20261223, and 20261223.002 for a second set of one day); the oldest
// of those folders beyond what is kept go. Only KeepSafe's own folders (six .KSA and nothing else)
// are ever counted or removed.
#include <string>
#include <vector>

#include "host/host_path.h"

namespace keepsafe {

// Whether name is one a kept night's folder has: eight digits, perhaps a dot and three more.
bool IsNightFolderName(const std::string& name);

// The folder last night's set of destination goes to, by the day its MAIN.KSA was made: the first
// of YYYYMMDD, YYYYMMDD.002, ... after the last of them that is taken. A folder of that name that is not KeepSafe's is
// named in a note and passed over. Empty when there is no last night's set, and (with a note) when
// it is not whole or every name of its day is taken.
HostPath NightFolderFor(const HostPath& destination, const std::vector<std::string>& archives,
                        std::vector<std::string>& notes);

// Last night's archives kept in folder: each linked there under its name (the files themselves, so
// that the set in the destination is never without them while tonight's are renamed over it), the
// folder flushed. A failure is a DosFailure, and leaves no folder behind.
void KeepLastNight(const HostPath& destination, const HostPath& folder,
                   const std::vector<std::string>& archives);

// The oldest of KeepSafe's own night folders removed until keep - 1 are left (tonight's set, in the
// destination itself, is the keep-th); a folder named like one that holds anything else is left
// alone and named in a note.
void ForgetOldNights(const HostPath& destination, unsigned keep, const std::vector<std::string>& archives,
                     std::vector<std::string>& notes);

}  // namespace keepsafe
