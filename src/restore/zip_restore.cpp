#include "restore/zip_restore.h"

#include <sys/stat.h>

#include <cstdint>
#include <future>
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
#include "program/run_summary.h"
#include "restore/kept_files.h"
#include "restore/restore_checks.h"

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

// A box, and below it what the unzipper said was wrong, when it said; then the batch file goes.
// The result file stays with the last word. A failed restore's summary line names the failure.
[[noreturn]] void EndWithBox(ProgramContext& ctx, const MessageBoxSpec& box, int exitCode,
                             const std::string& problem = "", std::string summary = "") {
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
    ctx.dos.DeleteEverySpelling(BatchName);
    ctx.dos.EndProgram(exitCode, RunReport{{}, summary});
}

// A break inside the archiver: one line and the bell; the batch file is left where it is.
[[noreturn]] void EndAborted(ProgramContext& ctx) {
    ClearScreen(ctx.console);
    WriteLine(ctx.console, "USER ABORTED RESTORE OPERATION");
    ctx.dos.Beep();
    ctx.dos.EndProgram(ExitFailed, RunReport{{}, RestoreSummary(ctx, "USER ABORTED RESTORE OPERATION")});
}

// Where a step's archive and target lead on the host, as the batch will find them; a name that
// cannot be resolved (a drive not mapped) is left to the batch, whose unzipper says so.
struct StepPlaces {
    bool resolved = false;
    HostPath archive, target;
};
StepPlaces PlacesOf(ProgramContext& ctx, const RestoreStep& step) {
    StepPlaces places;
    const PlannedDirectory& target = Plan(ctx)[step.Target];
    if (!target.host)
        return places;
    try {
        places.archive = ctx.dos.Paths().Resolve(TypedArg2(ctx.args) + step.ArchiveName);
    } catch (const DosFailure&) {
        return places;
    }
    places.target = target.host.Value();
    places.resolved = true;
    return places;
}

// The archive of a step read whole on a thread of its own, to be had when the step comes (and
// held only if the file is still the one read); none when it is not there or no thread can be had.
std::future<ArchiveTest> TestAhead(const StepPlaces& places) {
    if (!places.resolved || !PathExists(places.archive))
        return {};
    try {
        return std::async(std::launch::async,
                          [archive = places.archive] { return TestArchiveWhole(archive); });
    } catch (const std::system_error&) {
        return {};  // read when its step comes
    }
}

// The name of the step's archive as the sysop gave it, for the line below a box.
std::string ShownArchive(ProgramContext& ctx, const RestoreStep& step) {
    return TypedArg2(ctx.args) + step.ArchiveName;
}

// A batch that left no result that can be read (UNZIP.BAT could not write ELEVEL.DAT, or wrote
// it empty) vouches for nothing of its archive: the restore failed there. The DiskFull box when
// the unzipper said the disk is full or the disk has no room left, else the NoArchives box, each
// with the reason below it; the batch file goes as after every box.
[[noreturn]] void EndWithoutResult(ProgramContext& ctx, const RestoreStep& step, const CommandResult& batch,
                                   const std::string& why) {
    const bool diskFull = (batch.errorLevel >= 50 && batch.errorLevel < 255) ||
                          DiskIsFull(ctx.dos.Paths().CurrentHostDirectory());
    const std::string problem = !batch.problem.empty()
                                    ? batch.problem
                                    : FailureText("Not restored", ShownArchive(ctx, step),
                                                  "UNZIP.BAT left no result in ELEVEL.DAT: " + why);
    EndWithBox(ctx, diskFull ? DiskFullBox() : NoArchivesBox(), ExitFailed, problem);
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

}  // namespace

void RemoveStaleResult(DosServices& dos) {
    // A file that cannot be deleted is a failure rather than a stale word read back later.
    dos.DeleteEverySpelling("ELEVEL.DAT");
}

void ZipRestore(ProgramContext& ctx) {
    Console& console = ctx.console;
    DosServices& dos = ctx.dos;

    SetColour(console, Black, Black);
    ClearScreen(console);
    SetColour(console, Cyan, Black);

    // A restore that cannot run its unzipper would restore nothing at every step: it ends here,
    // before a file is written, as a backup without its archiver does. This first lookup of the
    // name is also the one every step will use.
    const std::string unzipperMissing = dos.WhyProgramCannotRun(Unzipper);
    if (!unzipperMissing.empty())
        throw DosFailure(unzipperMissing);

    // The files a "no" to unzip's question kept, archive by archive.
    std::vector<std::pair<std::string, std::uint64_t>> kept;
    // The next step's archive, read whole while this step is checked and its unzip writes.
    std::future<ArchiveTest> testedAhead;
    std::uint64_t files = 0;  // the members of the archives restored
    bool firstStep = true;
    for (std::size_t index = 0; index < RestoreOrder.size(); ++index) {
        const RestoreStep& step = RestoreOrder[index];
        if (!firstStep) {
            ClearScreen(console);
            SetColour(console, Cyan);
        }
        firstStep = false;
        WriteLine(console, std::string{HeadingMark, ' '} + step.HeadingText + ' ' + HeadingMark);

        // Every channel of the run closed (the console channel, the previous result file), so that
        // what goes now frees its room; from here on only the Screen is used.
        dos.CloseAllFiles();
        // The stale result goes before any check of this step can end the run: a restore that ends
        // here leaves no word of success from before.
        RemoveStaleResult(dos);
        // The archive is read whole, and the room its files and the batch's need is there, before
        // the batch writes a single file: a damaged archive or a full disk never touches a live file.
        const StepPlaces places = PlacesOf(ctx, step);
        std::optional<ArchiveTest> ahead;
        if (testedAhead.valid())
            ahead = testedAhead.get();
        // The next archive is read while this one is checked and restored, so that a large one
        // after a small one is ready when its step comes.
        if (index + 1 < RestoreOrder.size())
            testedAhead = TestAhead(PlacesOf(ctx, RestoreOrder[index + 1]));
        const StepCheck before = places.resolved ? CheckBeforeWriting(places.archive, places.target,
                                                                      dos.Paths().CurrentHostDirectory(),
                                                                      ahead ? &*ahead : nullptr)
                                                 : StepCheck{};
        if (before.outcome == StepCheck::Outcome::NoArchives)
            EndWithBox(ctx, NoArchivesBox(), ExitFailed, before.problem);
        if (before.outcome == StepCheck::Outcome::DiskFull)
            EndWithBox(ctx, DiskFullBox(), ExitFailed, before.problem);
        WriteUnzipBatch(dos);
        dos.CloseAllFiles();
        const CommandResult batch = dos.RunCommand(UnzipCommandLine(ctx.args.Arg2, step, Plan(ctx)));

        std::string word;
        try {
            dos.OpenInput("elevel.dat", ResultChannel);
            word = dos.ReadField(ResultChannel);
        } catch (const DosFailure& failure) {
            EndWithoutResult(ctx, step, batch, failure.what());
        }
        switch (OutcomeOf(word)) {
            case RestoreOutcome::NoArchives:
                EndWithBox(ctx, NoArchivesBox(), ExitFailed, batch.problem);
            case RestoreOutcome::DiskFull:
                EndWithBox(ctx, DiskFullBox(), ExitFailed, batch.problem);
            case RestoreOutcome::Aborted:
                // Only the break keys are the user's break; an unzipper killed otherwise (by the OOM
                // killer, say) failed, and is named as the built-in PKUNZIP names its unzip.
                if (batch.signal != 0 && !IsUserBreak(batch.signal))
                    EndWithBox(
                        ctx, NoArchivesBox(), ExitFailed,
                        FailureText("Not restored", ShownArchive(ctx, step),
                                    std::string(Unzipper) + " was killed by " + SignalWords(batch.signal)));
                EndAborted(ctx);
            case RestoreOutcome::NextStep:
                break;
        }
        files += before.landsOnSomething.size();
        if (places.resolved) {
            const std::uint64_t stayed = FilesKept(places.archive, places.target, before.landsOnSomething);
            if (stayed > 0)
                kept.emplace_back(step.ArchiveName, stayed);
        }
    }
    // Every archive extracted; files kept by a "no" (the sysop's, or the end of the input's) are
    // the sysop's choice, but no plain success: they are named below the box.
    const std::string summary = SuccessSummary(ctx, files, kept);
    if (kept.empty())
        EndWithBox(ctx, SuccessBox(), ExitDone, "", summary);
    EndWithBox(ctx, SuccessBox(), ExitDoneWithNotes, KeptWords(kept), summary);
}

}  // namespace keepsafe
