#include "store/set_swap.h"

#include <ctime>

#include "dos/kernel/dos_failure.h"
#include "dos/kernel/host_errors.h"
#include "host/host_files.h"
#include "store/destination_nights.h"
#include "store/night_settle.h"

namespace keepsafe {

namespace {

// Last night's six into the folder of their night (kept nights) or aside for the swap.
void PutLastNightAside(NightJournal& journal, const HostPath& directory,
                       const std::vector<std::string>& names, unsigned keep,
                       std::vector<std::string>& notes) {
    bool any = false;
    for (const std::string& name : names) any = any || IsPlainFile(directory.Child(name));
    if (!any)
        return;  // the first night: nothing to keep
    if (keep > 1) {
        const HostPath folder = NightFolderFor(directory, names, notes);
        if (!folder.Empty()) {
            KeepLastNight(directory, folder, names, &journal);
            return;
        }
    }
    KeepLastNight(directory, directory.Child(AsideFolderName), names, &journal, true);
}

// Tonight's six renamed over last night's, the directories they stand in flushed.
void RenameTonightsIn(std::vector<StagedArchive>& staged) {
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
}

}  // namespace

void SwapInSet(NightJournal& journal, const HostPath& directory, const std::vector<std::string>& names,
               std::vector<StagedArchive>& staged, unsigned keep, std::vector<std::string>& notes,
               SwapStage& stage) {
    if (directory.Empty()) {
        // Six archives apart: no folder and no journal can hold them, so the renames go as they are.
        if (keep > 1)
            notes.push_back("not kept: last night's set, as the six archives do not stand in one directory");
        stage = SwapStage::Renaming;
        RenameTonightsIn(staged);
        stage = SwapStage::Done;
        return;
    }
    if (!journal.Open())
        journal.Begin(directory, names, std::time(nullptr));
    try {
        PutLastNightAside(journal, directory, names, keep, notes);
        journal.Record("swap");
        stage = SwapStage::Renaming;
        RenameTonightsIn(staged);
    } catch (const DosFailure&) {
        // Refused midway: every step taken goes back, and last night's six stand as they were.
        if (UndoNight(journal)) {
            staged.clear();
            stage = SwapStage::NotBegun;
        }
        throw;
    }
    stage = SwapStage::Done;
    if (keep > 1)
        ForgetOldNights(directory, keep, names, notes, &journal);
    // Tonight's set is in place: the folder only for the swap goes, and then the journal.
    if (const Result<NightEnd> settled = SettleNight(journal, false); !settled)
        notes.push_back("the night's journal " + directory.Child(NightJournalName).Shown() +
                        " stays for the next run to settle (" + settled.Reason() + ")");
}

void RemoveStagedArchives(NightJournal& journal, std::vector<StagedArchive>& staged) {
    if (journal.Open() && UndoNight(journal)) {
        staged.clear();
        return;
    }
    for (const StagedArchive& archive : staged) static_cast<void>(RemoveFile(archive.staged));
    staged.clear();
}

}  // namespace keepsafe
