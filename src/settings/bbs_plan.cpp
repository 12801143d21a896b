#include "settings/bbs_plan.h"

#include "dos/kernel/dos_failure.h"

namespace keepsafe {

const std::array<BbsEntryArchive, 6> BbsArchives = {{
    {BbsEntry::Main, "MAIN.KSA", &BbsDirectories::MainDir},
    {BbsEntry::Msgs, "MSGS.KSA", &BbsDirectories::MsgsDir},
    {BbsEntry::Data, "DATA.KSA", &BbsDirectories::DataDir},
    {BbsEntry::Misc, "MISC.KSA", &BbsDirectories::MiscDir},
    {BbsEntry::Logs, "LOGS.KSA", &BbsDirectories::LogsDir},
    {BbsEntry::Menu, "MENU.KSA", &BbsDirectories::MenuDir},
}};

const std::array<BbsEntry, 6> BackupOrder = {BbsEntry::Main, BbsEntry::Msgs, BbsEntry::Data,
                                             BbsEntry::Logs, BbsEntry::Misc, BbsEntry::Menu};

const BbsEntryArchive& ArchiveOf(BbsEntry entry) {
    return BbsArchives[static_cast<std::size_t>(entry)];
}

std::vector<HostPath> BbsPlan::Resolved() const {
    std::vector<HostPath> resolved;
    for (const PlannedDirectory& directory : directories) {
        if (directory.host)
            resolved.push_back(directory.host.Value());
    }
    return resolved;
}

namespace {

// An entry that names where it starts (a drive's root, a Linux path) is its own name from anywhere;
// a relative one is given as the path it resolved to, which any current directory leads to as well.
std::string DosNameOf(const DrivePaths& paths, const std::string& entry, const HostPath& host) {
    const DosPathParts parts = SplitDosPath(entry);
    const bool rooted = parts.start != DosPathParts::Start::DriveCurrent;
    return rooted ? entry : paths.DosNameOf(host);
}

Result<HostPath> Resolved(const DrivePaths& paths, const std::string& name) {
    try {
        return paths.Resolve(name);
    } catch (const DosFailure& failure) {
        return Failure{failure.what()};
    }
}

}  // namespace

BbsPlan PlanBbsDirectories(const BbsDirectories& dirs, const DrivePaths& paths,
                           const std::string* destination) {
    DrivePaths walk = paths;
    BbsPlan plan;
    for (const BbsEntry entry : BackupOrder) {
        const BbsEntryArchive& archive = ArchiveOf(entry);
        PlannedDirectory& planned = plan.directories[static_cast<std::size_t>(entry)];
        planned.entry = dirs.*archive.configured;
        // An empty entry names no directory at all (the walk would take it for the one it is in).
        planned.host =
            planned.entry.empty()
                ? Result<HostPath>(Failure{FailureText("Path not found", "", "no directory is named")})
                : Resolved(walk, planned.entry);
        if (planned.host)
            planned.dosName = DosNameOf(walk, planned.entry, planned.host.Value());
        try {
            walk.ChangeDirectory(planned.entry);
        } catch (const DosFailure& failure) {
            planned.entered = Failure{failure.what()};
            // The walk goes on from where the entry leads, as a restore that makes the directory
            // will: the entries after it are still found as the backup would find them.
            if (planned.host)
                walk.EnterUnchecked(planned.host.Value());
        }
        if (destination != nullptr)
            planned.archive = Resolved(walk, *destination + archive.archiveName);
    }
    return plan;
}

}  // namespace keepsafe
