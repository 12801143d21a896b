#include "restore/zip_restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "console/message_box.h"
#include "console/screen.h"
#include "host/child_process.h"
#include "host/host_files.h"
#include "program/error_handler_box.h"
#include "program/run_locks.h"
#include "program/run_summary.h"
#include "restore/restore_read_back.h"
#include "restore/restore_set.h"
#include "restore/restore_set_room.h"
#include "restore/restore_signals.h"
#include "restore/restore_transaction.h"
#include "restore/restore_trust.h"
#include "store/set_source.h"

namespace keepsafe {

namespace {

constexpr char BatchName[] = "UNZIP.BAT";
constexpr int BatchChannel = 2;
constexpr int ResultChannel = 12;
constexpr char HeadingMark = '\xFE';
constexpr char Unzipper[] = "PKUNZIP";
constexpr int ProblemFirstRow = 7;  // the row below the box
constexpr int ProblemLastRow = 24;

// The restore's boxes: title at column 30, text in bright white, tones before the title, and no
// clearing to black (the background has been black since the first heading).
MessageBoxSpec RestoreBox(const char* title, int titleColour, const char* line1,
                          std::optional<std::string> line2) {
    MessageBoxSpec box;
    box.title = title;
    box.titleColumn = 30;
    box.titleColour = titleColour;
    box.line1 = line1;
    box.line2 = std::move(line2);
    box.textColour = BrightWhite;
    return box;
}

MessageBoxSpec NoArchivesBox() {
    return RestoreBox("No Backup Filles Found!", Yellow + Blinking,
                      " Please make sure you specified the propper location of the",
                      " *.KSA files and make sure that they are in ZIP format  ");
}

MessageBoxSpec DiskFullBox() {
    return RestoreBox("No Hard Drive Space Left", Yellow + Blinking,
                      " Please specifiy another drive with more room on it", std::nullopt);
}

MessageBoxSpec SuccessBox() {
    return RestoreBox("The Restore Operation was a Success!", Cyan,
                      " Thank you for using KeepSafe version 4.0", std::nullopt);
}

void WriteUnzipBatch(DosServices& dos) {
    dos.OpenOutput(BatchName, BatchChannel);
    for (const char* line : UnzipBatchLines) dos.WriteLine(BatchChannel, line);
}

// The restore's summary line: "KeepSafe: -RESTORE C:\BACKUP\: " and what became of it.
std::string RestoreSummary(ProgramContext& ctx, const std::string& words) {
    return "KeepSafe: -RESTORE " + ctx.args.Arg2 + ": " + words;
}

// A box, and below it what the unzipper said was wrong, when it said; then the batch file goes
// (but after a batch that left no result, which stays to be looked at). The result file stays with
// the last word. A failed restore's summary line names the failure.
[[noreturn]] void EndWithBox(ProgramContext& ctx, const MessageBoxSpec& box, int exitCode,
                             const std::string& problem = "", bool keepBatch = false,
                             std::string summary = "") {
    if (exitCode == ExitFailed && summary.empty())
        summary = RestoreSummary(ctx, "FAILED: " + (problem.empty() ? std::string(box.title) : problem));
    MessageBox(ctx.console, ctx.dos, box);
    int row = ProblemFirstRow;
    for (const std::string& line : problem.empty() ? std::vector<std::string>{} : FailureLines(problem)) {
        if (row > ProblemLastRow)
            break;
        MoveCursor(ctx.console, row++, 1);
        WriteLine(ctx.console, line);
    }
    if (!keepBatch)
        ctx.dos.DeleteEverySpelling(BatchName);
    ctx.dos.EndProgram(exitCode, RunReport{{}, summary});
}

// The files that stayed as they were: "12 files of MSGS.KSA, 1 file of DATA.KSA".
std::string KeptWords(const std::vector<std::pair<std::string, std::uint64_t>>& kept) {
    std::string words;
    for (const auto& [archive, count] : kept)
        words += (words.empty() ? "" : ", ") + std::to_string(count) +
                 (count == 1 ? " file of " : " files of ") + archive;
    return "Kept as they were, not restored: " + words + " (unzip was answered no, or its input ran out)";
}

// "KeepSafe: -RESTORE C:\BACKUP\: six archives restored, 2,905 files (3 kept as they were), 14 s"
std::string SuccessSummary(ProgramContext& ctx, std::uint64_t files,
                           const std::vector<std::pair<std::string, std::uint64_t>>& kept) {
    std::uint64_t stayed = 0;
    for (const auto& each : kept) stayed += each.second;
    return RestoreSummary(ctx, "six archives restored, " + GroupedCount(files) +
                                   (files == 1 ? " file" : " files") +
                                   (stayed == 0 ? "" : " (" + GroupedCount(stayed) + " kept as they were)") +
                                   ", " + RunSeconds(ctx.dos));
}

// What the restore says of the tree once it is undone.
std::string AfterUndoing(const RestoreTransaction& restore, const PutBackReport& back) {
    if (!back.problem)
        return "the BBS is as it was before the restore";
    return "the BBS could not be put back whole: " + *back.problem + "; " + restore.JournalPath().Str() +
           " names the files kept, and the next start of KeepSafe puts them back";
}

// A restore on its way: the set it restores, its transaction, the signals held while it writes,
// the read-back of the step before while the step in hand's unzip works.
struct RestoreRun {
    ProgramContext& ctx;
    RestoreSet& set;
    RestoreTransaction& transaction;
    HeldSignals& signals;
    StepReadBack& readBack;
    std::vector<std::pair<std::string, std::uint64_t>> kept;  // files a "no" kept, by archive
};

// A signal that came while the restore wrote (the unzipper it waited for ended at once): everything
// put back, then the summary line and exit 128 + n, the run lock held until then.
void EndIfSignalled(RestoreRun& run) {
    const int signal = run.signals.Caught();
    if (signal == 0)
        return;
    run.readBack.Abandon();
    const PutBackReport back = run.transaction.Undo();
    PlaceCursorBelowPage(run.ctx.console);
    const std::string words =
        "the restore was ended by " + SignalWords(signal) + "; " + AfterUndoing(run.transaction, back);
    WriteLine(run.ctx.console, "KeepSafe: " + words);
    run.ctx.dos.EndProgram(ExitBySignal(signal), RunReport{{}, RestoreSummary(run.ctx, "STOPPED: " + words)});
}

// A step that failed ends the whole restore: every step put back, then the box, the reason and
// what became of the tree below it.
[[noreturn]] void Fail(RestoreRun& run, MessageBoxSpec box, std::string problem, bool keepBatch = false) {
    EndIfSignalled(run);
    // A file of the step before that did not come back failed the restore first.
    if (run.readBack.Pending()) {
        const SetStep& before = run.set.steps[run.readBack.Index()];
        if (const ReadBackVerdict verdict = run.readBack.Wait(); !verdict.wrong.empty()) {
            box = NoArchivesBox();
            problem = FailureText("Not restored", before.shown, verdict.wrong);
            keepBatch = false;
        }
    }
    const PutBackReport back = run.transaction.Undo();
    // An unzipper that gave no words and a restore that had written nothing leave the box alone.
    const bool untouched = !back.anything && !back.problem;
    EndWithBox(run.ctx, box, ExitFailed,
               problem.empty() && untouched ? ""
               : problem.empty()            ? AfterUndoing(run.transaction, back)
                                            : problem + "; " + AfterUndoing(run.transaction, back),
               keepBatch);
}

// A break inside the archiver: every step put back, one line and the bell; the batch file is left
// where it is.
[[noreturn]] void EndAborted(RestoreRun& run) {
    EndIfSignalled(run);
    run.readBack.Abandon();
    const PutBackReport back = run.transaction.Undo();
    ClearScreen(run.ctx.console);
    WriteLine(run.ctx.console, "USER ABORTED RESTORE OPERATION");
    if (back.anything || back.problem) {
        MoveCursor(run.ctx.console, 3, 1);
        WriteLine(run.ctx.console, "KeepSafe: " + AfterUndoing(run.transaction, back));
    }
    run.ctx.dos.Beep();
    run.ctx.dos.EndProgram(ExitFailed,
                           RunReport{{}, RestoreSummary(run.ctx, "USER ABORTED RESTORE OPERATION")});
}

// A batch that left no result that can be read (UNZIP.BAT could not write ELEVEL.DAT, or wrote
// it empty) vouches for nothing of its archive: the restore failed there. The DiskFull box when
// the unzipper said the disk is full or the disk has no room left, else the NoArchives box, each
// with the reason below it; the batch file stays.
[[noreturn]] void FailWithoutResult(RestoreRun& run, const SetStep& step, const CommandResult& batch,
                                    const std::string& why) {
    const bool diskFull = (batch.errorLevel >= 50 && batch.errorLevel < 255) ||
                          DiskIsOutOfRoom(run.ctx.dos.Paths().CurrentHostDirectory());
    const std::string problem = batch.problem ? *batch.problem
                                              : FailureText("Not restored", step.shown,
                                                            "UNZIP.BAT left no result in ELEVEL.DAT: " + why);
    Fail(run, diskFull ? DiskFullBox() : NoArchivesBox(), problem, true);
}

// The word the batch left, and what it means for the restore.
void TakeTheResult(RestoreRun& run, const SetStep& step, const CommandResult& batch) {
    std::string word;
    try {
        run.ctx.dos.OpenInput("elevel.dat", ResultChannel);
        word = run.ctx.dos.ReadField(ResultChannel);
    } catch (const DosFailure& failure) {
        FailWithoutResult(run, step, batch, failure.what());
    }
    switch (OutcomeOf(word)) {
        case RestoreOutcome::NoArchives:
            Fail(run, NoArchivesBox(), batch.problem.value_or(""));
        case RestoreOutcome::DiskFull:
            Fail(run, DiskFullBox(), batch.problem.value_or(""));
        case RestoreOutcome::Aborted:
            // Only the break keys are the user's break; an unzipper killed otherwise (by the OOM
            // killer, say) failed, and is named as the built-in PKUNZIP names its unzip.
            if (batch.signal != 0 && !IsUserBreak(batch.signal))
                Fail(run, NoArchivesBox(),
                     FailureText("Not restored", step.shown,
                                 std::string(Unzipper) + " was killed by " + SignalWords(batch.signal)));
            EndAborted(run);
        case RestoreOutcome::NextStep:
            break;
    }
}

// What a step's read-back found: a file that did not come back fails the restore at that step;
// the files a "no" kept are counted.
void TakeReadBack(RestoreRun& run, std::size_t index, const ReadBackVerdict& verdict) {
    const SetStep& step = run.set.steps[index];
    if (!verdict.wrong.empty())
        Fail(run, NoArchivesBox(), FailureText("Not restored", step.shown, verdict.wrong));
    if (verdict.keptAsTheyWere > 0)
        run.kept.emplace_back(step.step->ArchiveName, verdict.keptAsTheyWere);
}

// The read-back of the step before, while the step in hand's unzip worked, waited for.
void TakePendingReadBack(RestoreRun& run) {
    if (!run.readBack.Pending())
        return;
    const std::size_t before = run.readBack.Index();
    TakeReadBack(run, before, run.readBack.Wait());
}

// One step: its live files kept, its batch run on the very archive tested, its word taken, the
// read-back of the step before waited for; then every file it restored read back, on threads while
// the next step works where the two land apart, else here.
void RunStep(RestoreRun& run, std::size_t index) {
    DosServices& dos = run.ctx.dos;
    const SetStep& step = run.set.steps[index];
    CommandResult batch;
    try {
        if (const Outcome kept = run.transaction.KeepStep(index); !kept)
            Fail(run, NoArchivesBox(), FailureText("Not restored", step.shown, kept.Reason()));
        EndIfSignalled(run);
        if (const std::optional<std::string> changed = ArchiveChanged(step))
            Fail(run, NoArchivesBox(), FailureText("Not restored", step.shown, *changed));
        WriteUnzipBatch(dos);
        dos.CloseAllFiles();
        // The word of the archive before goes only now, the checks passed: a batch that writes
        // none cannot pass that word off as its own.
        RemoveStaleResult(dos);
        batch = dos.RunCommand(UnzipCommandLine(run.ctx.args.Arg2, *step.step, Plan(run.ctx)));
    } catch (const DosFailure& failure) {
        // A failure no box covers (UNZIP.BAT that cannot be written, say) is named below the page
        // as before, the tree put back first.
        EndIfSignalled(run);
        run.readBack.Abandon();
        const PutBackReport back = run.transaction.Undo();
        throw DosFailure(std::string(failure.what()) + "; " + AfterUndoing(run.transaction, back));
    }
    EndIfSignalled(run);
    if (const std::optional<std::string> changed = ArchiveChanged(step))
        Fail(run, NoArchivesBox(),
             FailureText("Not restored", step.shown, *changed + ", while unzip read it"));
    TakeTheResult(run, step, batch);
    TakePendingReadBack(run);
    if (index + 1 < run.set.steps.size() && LandsApart(step, run.set.steps[index + 1]))
        run.readBack.Begin(step, index);
    else
        TakeReadBack(run, index, ReadBackStep(step));
    EndIfSignalled(run);
    run.set.Release(index);
}

// The whole set looked over before a byte is written: the first archive that cannot be restored,
// or the room that is not there, ends the restore in its box.
void CheckTheWholeSet(ProgramContext& ctx, const RestoreSet& set) {
    for (const SetStep& step : set.steps) {
        std::optional<std::string> problem = step.problem;
        if (!problem)
            if (const std::optional<std::string> untrusted = UntrustedMember(step))
                problem = FailureText("Not restored", step.shown, *untrusted);
        if (!problem)
            if (const std::optional<std::string> refused = NotWritable(step))
                problem = FailureText("Not restored", step.shown, *refused);
        if (problem)
            EndWithBox(ctx, NoArchivesBox(), ExitFailed, *problem + "; nothing was written");
    }
    const HostPath main = ctx.dos.Paths().CurrentHostDirectory();
    if (::faccessat(AT_FDCWD, main.CStr(), W_OK | X_OK, AT_EACCESS) != 0)
        EndWithBox(ctx, NoArchivesBox(), ExitFailed,
                   FailureText("Not restored", set.steps.front().shown,
                               "KeepSafe may not write in " + main.Shown() + " (" +
                                   SystemFailure(errno).reason + ")") +
                       "; nothing was written");
    const RoomVerdict room = RoomForTheSet(set, main);
    if (room.problem)
        EndWithBox(ctx, DiskFullBox(), ExitFailed, *room.problem + "; nothing was written");
}

void ShowHeading(Console& console, const RestoreStep& step, bool first) {
    if (!first) {
        ClearScreen(console);
        SetColour(console, Cyan);
    }
    WriteLine(console, std::string{HeadingMark, ' '} + step.HeadingText + ' ' + HeadingMark);
}

}  // namespace

void RemoveStaleResult(DosServices& dos) {
    // A file that cannot be deleted is a failure rather than a stale word read back later.
    dos.DeleteEverySpelling("ELEVEL.DAT");
}

void ZipRestore(ProgramContext& ctx) {
    Console& console = ctx.console;
    SetColour(console, Black, Black);
    ClearScreen(console);
    SetColour(console, Cyan, Black);

    // A restore that cannot run its unzipper would restore nothing at every step: it ends here,
    // before a file is written, as a backup without its archiver does. This first lookup of the
    // name is also the one every step will use.
    if (const std::optional<std::string> unzipperMissing = ctx.dos.WhyProgramCannotRun(Unzipper))
        throw DosFailure(*unzipperMissing);
    // No backup may swap the set while it is read and restored: its directory is held as a backup's
    // destination is (a drive not mapped is named when the set is read).
    HostPath setDirectory;
    try {
        setDirectory = ctx.dos.Paths().Resolve(TypedArg2(ctx.args) + RestoreOrder[0].ArchiveName).Parent();
    } catch (const DosFailure&) {
        setDirectory = HostPath();
    }
    RunLocks source;
    // A night broken off there is settled first (finished or undone, as the next night would): the
    // set restored is one night's whole, never the six of two.
    std::vector<std::string> settled;
    HoldSetSource(ctx, source, setDirectory, settled);

    ShowHeading(console, RestoreOrder[0], true);
    // Every channel of the run closed (the console channel among them); from here on only the
    // Screen is used.
    ctx.dos.CloseAllFiles();
    // All six archives read whole, and the room for all of them there, before anything is written.
    RestoreSet set;
    ReadWholeSet(ctx, set);
    CheckTheWholeSet(ctx, set);

    RestoreTransaction transaction(ctx.dos.Paths().CurrentHostDirectory(), set);
    HeldSignals signals(ctx.dos.Signals());
    StepReadBack readBack;
    RestoreRun run{ctx, set, transaction, signals, readBack, {}};
    if (const Outcome begun = transaction.Begin(); !begun)
        Fail(run, NoArchivesBox(), FailureText("Not restored", set.steps.front().shown, begun.Reason()));
    for (std::size_t index = 0; index < RestoreOrder.size(); ++index) {
        if (index > 0)
            ShowHeading(console, RestoreOrder[index], false);
        ctx.dos.CloseAllFiles();
        RunStep(run, index);
    }
    TakePendingReadBack(run);
    // Every archive in and read back: only now do the kept files go.
    if (const Outcome whole = transaction.Commit(); !whole)
        EndWithBox(ctx, SuccessBox(), ExitDoneWithNotes,
                   "Every archive is restored and read back, but the files kept while it ran are not all "
                   "removed: " +
                       whole.Reason(),
                   false, RestoreSummary(ctx, "six archives restored, with notes, " + RunSeconds(ctx.dos)));
    // Files kept by a "no" (the sysop's, or the end of the input's) are the sysop's choice, but no
    // plain success: they are named below the box.
    std::uint64_t files = 0;
    for (const SetStep& step : set.steps)
        for (std::size_t i = 0; i < step.members.size(); ++i) files += step.members.IsDirectory(i) ? 0 : 1;
    const std::string summary = SuccessSummary(ctx, files, run.kept);
    std::string notes;
    for (const std::string& note : settled) notes += (notes.empty() ? "" : "; ") + note;
    if (!run.kept.empty())
        notes += (notes.empty() ? "" : "; ") + KeptWords(run.kept);
    EndWithBox(ctx, SuccessBox(), notes.empty() ? ExitDone : ExitDoneWithNotes, notes, false, summary);
}

}  // namespace keepsafe
