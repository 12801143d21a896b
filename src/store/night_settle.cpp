/*
 * Carries a night through to one of two ends, tonight's archives renamed into place or the changes
 * taken back, as the journal's records decide. SettleNight makes the choice and runs Finish or
 * Undo; UndoNight and ReplayNightJournal both lead into it. The journal is removed by Ended after
 * the file work has succeeded, so a failure on the way leaves it to be replayed. Both paths look
 * at which temporaries still exist, which lets them be repeated after a partial run.
 */
#include "store/night_settle.h"

#include <ctime>

#include "dos/kernel/dos_failure.h"
#include "host/host_files.h"
#include "store/destination_nights.h"
#include "store/staging.h"

namespace keepsafe {

namespace {

// An empty folder means no kept or aside line was recorded, so nothing has to come back.
// Temporaries already gone are passed over, and the flush puts the removals on disk before the
// journal goes.
Outcome Undo(const HostPath& directory, const JournalRecords& records) {
    if (!records.folder.empty()) {
        if (const Outcome back =
                PutLastNightBack(directory, directory.Child(records.folder), records.archives);
            !back)
            return back;
    }
    for (const std::string& archive : records.archives) {
        const HostPath staged = directory.Child(TemporaryArchiveName(archive));
        if (PathExists(staged)) {
            if (const Outcome removed = RemoveFile(staged); !removed)
                return Failure{staged.Shown() + ": " + removed.Reason(), removed.Error()};
        }
    }
    return FlushDirectory(directory);
}

Outcome Finish(const HostPath& directory, const JournalRecords& records) {
    for (const std::string& archive : records.archives) {
        const HostPath staged = directory.Child(TemporaryArchiveName(archive));
        if (!PathExists(staged))
            continue;  // renamed already
        if (const Outcome renamed = RenameFile(staged, directory.Child(archive)); !renamed)
            return Failure{directory.Child(archive).Shown() + ": " + renamed.Reason(), renamed.Error()};
    }
    // The new names must be on disk before the swap folder goes, since until then it holds the way
    // back to last night's set.
    if (const Outcome flushed = FlushDirectory(directory); !flushed)
        return flushed;
    if (!records.folder.empty()) {
        const HostPath folder = directory.Child(records.folder);
        // A kept folder is only flushed, and a failure there is let pass; a swap folder that
        // cannot be removed fails the finish.
        const Outcome done =
            records.aside ? RemoveNightFolder(folder, records.archives) : FlushDirectory(folder);
        if (!done && records.aside)
            return Failure{folder.Shown() + ": " + done.Reason(), done.Error()};
    }
    // An oldest night that cannot go (the sysop put a file of his own into it) holds no step of
    // the set: the night is finished all the same.
    for (const std::string& night : records.forgotten)
        static_cast<void>(RemoveNightFolder(directory.Child(night), records.archives));
    return FlushDirectory(directory);
}

// The undo recorded first, so that a run broken off while it undoes is undone again, not finished.
Outcome RecordedUndo(NightJournal& journal) {
    try {
        if (!journal.Records().undo)
            journal.Record("undo");
    } catch (const DosFailure& failed) {
        return Failure{failed.what()};
    }
    return Undo(journal.Directory(), journal.Records());
}

Result<NightEnd> Ended(NightJournal& journal, NightEnd end) {
    if (const Outcome removed = journal.End(); !removed)
        return Failure{"its journal cannot be removed (" + removed.Reason() + ")", removed.Error()};
    return end;
}

std::string ClockTime(std::time_t when) {
    struct tm local {};
    ::localtime_r(&when, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

}  // namespace

// With no swap line the night is undone; with swap it is finished; with swap and undo it is
// undone. A forget line overrides these, even when undo is asked, because an old night may already
// be gone.
Result<NightEnd> SettleNight(NightJournal& journal, bool undo) {
    if (!journal.Open())
        return NightEnd::Undone;
    const JournalRecords& records = journal.Records();
    const bool forgetting = !records.forgotten.empty();
    if (!forgetting && (undo || records.undo || !records.swap)) {
        if (const Outcome undone = RecordedUndo(journal); !undone)
            return undone.Why();
        return Ended(journal, NightEnd::Undone);
    }
    const Outcome finished = Finish(journal.Directory(), records);
    if (finished)
        return Ended(journal, NightEnd::Finished);
    // No undo once a night has begun to go: the failure is returned and the journal stays for
    // another try.
    if (forgetting)
        return finished.Why();
    // A rename the destination refuses now: the night goes back instead.
    if (const Outcome undone = RecordedUndo(journal); !undone)
        return Failure{
            "it can be neither finished (" + finished.Reason() + ") nor undone (" + undone.Reason() + ")",
            undone.Error()};
    return Ended(journal, NightEnd::Undone);
}

// Can still return Finished, when a forget line is recorded, so the end has to be read from the
// result.
Result<NightEnd> UndoNight(NightJournal& journal) {
    return SettleNight(journal, true);
}

void ReplayNightJournal(const HostPath& directory, std::vector<std::string>& notes) {
    const HostPath named = directory.Child(NightJournalName);
    const Result<std::optional<JournalRecords>> read = ReadNightJournal(directory);
    if (!read)
        throw DosFailure(FailureText("Journal refused", named.Shown(), read.Reason()));
    if (!read.Value())
        return;
    NightJournal journal;
    // Comes before settling because RecordedUndo may append to the file, and its line must not run
    // on from one left unfinished.
    if (const Outcome continued = journal.Continue(directory, *read.Value()); !continued)
        throw DosFailure(FailureText("Journal refused", named.Shown(), continued.Reason()));
    const std::string when = ClockTime(read.Value()->begun);
    const Result<NightEnd> settled = SettleNight(journal, false);
    if (!settled)
        throw DosFailure(FailureText("Night not settled", named.Shown(),
                                     "the night broken off at " + when + ": " + settled.Reason()));
    notes.push_back("the night broken off at " + when +
                    (settled.Value() == NightEnd::Undone
                         ? " was undone: last night's set kept"
                         : " was finished: the set of " + when + " in place"));
}

}  // namespace keepsafe
