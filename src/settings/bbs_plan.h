#pragma once
// The six BBS directories as every run takes them: each entry of KEEPSAFE.CFG resolved once, the
// way a backup walks them (a relative entry from the directory the entry before it left current),
// so that a restore puts each archive back where the backup took it from.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "dos/kernel/paths.h"
#include "host/host_path.h"
#include "host/result.h"
#include "settings/bbs_directories.h"

namespace keepsafe {

// The entries of KEEPSAFE.CFG, in file order.
enum class BbsEntry : std::size_t { Main, Msgs, Data, Misc, Logs, Menu };

// One entry and the archive made of it: the one table of archives and directories.
struct BbsEntryArchive {
    BbsEntry entry;
    const char* archiveName;  // "MAIN.KSA"
    std::string BbsDirectories::*configured;
};
// In file order.
extern const std::array<BbsEntryArchive, 6> BbsArchives;
// The order a backup visits them in, the log directory before the miscellaneous one.
extern const std::array<BbsEntry, 6> BackupOrder;

struct PlannedDirectory {
    std::string entry;                   // as KEEPSAFE.CFG writes it
    Result<HostPath> host = HostPath();  // where it leads, shown by its entry; or a drive not mapped
    std::string dosName;                 // a name for command lines that leads there from anywhere
    Outcome entered = Succeeded();       // whether the backup can enter it; the failure it meets when not
    // The archive's final place at the destination of a backup run; empty in other runs.
    std::optional<Result<HostPath>> archive;
};

struct BbsPlan {
    std::array<PlannedDirectory, 6> directories;  // in file order

    const PlannedDirectory& operator[](BbsEntry entry) const {
        return directories[static_cast<std::size_t>(entry)];
    }
    // The directories that could be resolved, for the DOS layer's "configured directories".
    std::vector<HostPath> Resolved() const;
};

// Walks the entries in the backup's order over a copy of paths. destination: the second argument
// of a backup run as typed (resolved after each directory is entered, as a relative one follows
// the walk); null for other runs.
BbsPlan PlanBbsDirectories(const BbsDirectories& dirs, const DrivePaths& paths,
                           const std::string* destination);

const BbsEntryArchive& ArchiveOf(BbsEntry entry);

}  // namespace keepsafe
