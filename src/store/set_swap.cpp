#include "store/set_swap.h"

#include "dos/kernel/dos_failure.h"
#include "dos/kernel/host_errors.h"
#include "host/host_files.h"
#include "store/destination_nights.h"

namespace keepsafe {

void SwapInSet(const HostPath& directory, const std::vector<std::string>& names,
               std::vector<StagedArchive>& staged, unsigned keep, std::vector<std::string>& notes,
               SwapStage& stage) {
    if (keep > 1 && directory.Empty())
        notes.push_back("not kept: last night's set, as the six archives do not stand in one directory");
    if (keep > 1 && !directory.Empty()) {
        const HostPath folder = NightFolderFor(directory, names, notes);
        if (!folder.Empty())
            KeepLastNight(directory, folder, names);
    }
    stage = SwapStage::Renaming;
    std::vector<HostPath> directories;
    while (!staged.empty()) {
        const StagedArchive& archive = staged.front();
        if (const Outcome renamed = RenameFile(archive.staged, archive.final); !renamed)
            throw DosFailure(FailureText(FileFailureName(renamed.Error(), archive.final.Str()),
                                         archive.final.Shown(), renamed.Reason()));
        bool known = false;
        for (const HostPath& each : directories) known = known || each == archive.final.Parent();
        if (!known)
            directories.push_back(archive.final.Parent());
        staged.erase(staged.begin());
    }
    for (const HostPath& each : directories) {
        if (const Outcome flushed = FlushDirectory(each); !flushed)
            throw DosFailure(
                FailureText(FileFailureName(flushed.Error(), each.Str()), each.Str(), flushed.Reason()));
    }
    stage = SwapStage::Done;
    if (keep > 1 && !directory.Empty())
        ForgetOldNights(directory, keep, names, notes);
}

void RemoveStagedArchives(std::vector<StagedArchive>& staged) {
    for (const StagedArchive& archive : staged) static_cast<void>(RemoveFile(archive.staged));
    staged.clear();
}

}  // namespace keepsafe
