#pragma once
// keepsafe -CHECK DESTINATION: a backup set checked without restoring it. Each of the six archives
// is tested as a restore would meet it (a ZIP archive read in this process, every member's data
// checked, one that cannot be read here a problem; an ARJ archive's headers read here and its data
// tested by arj t), and its members held against the live BBS directories: what a restore of this
// set would change. Nothing is written. A destination may be an off-site set, REMOTE:PATH/YYYYMMDD/,
// fetched through rclone into a scratch directory removed after.
#include <string>
#include <vector>

#include "program/program_context.h"

namespace keepsafe {

// What a restore of an archive would do to its directory, by file name.
struct RestoreChanges {
    std::vector<std::string> differ;     // in both, and not the same
    std::vector<std::string> timeOnly;   // in both, the same but for the modification time
    std::vector<std::string> notInSet;   // in the directory only: a restore leaves them as they are
    std::vector<std::string> onlyInSet;  // in the archive only: a restore brings them back
    std::string unread;                  // why the directory could not be read, when it could not
};
// Each list sorted by name.

// "LOGS.KSA: OK; a restore would change 1 (SYSOP.LOG), ...": the names of each kind, namesShown
// of them at most (then ", ...").
std::string ChangesLine(const std::string& archive, const RestoreChanges& changes, std::size_t namesShown);

// The page and the findings below it; the end: exit code 0 when all six archives are sound, 1
// otherwise, and the findings with the verdict for the end of the transcript.
ProgramEnd RunSetCheck(ProgramContext& ctx);

}  // namespace keepsafe
