#include "backup/archive_backup.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <optional>
#include <vector>

#include "backup/backup_pages.h"
#include "backup/failed_program.h"
#include "backup/live_files.h"
#include "backup/summary_line.h"
#include "console/message_box.h"
#include "console/pause.h"
#include "console/screen.h"
#include "dos/kernel/host_errors.h"
#include "host/ascii_case.h"
#include "host/child_process.h"
#include "host/ending_signals.h"
#include "host/host_files.h"
#include "program/error_handler_box.h"
#include "program/run_locks.h"
#include "store/night_settle.h"
#include "store/offsite_copy.h"
#include "store/set_swap.h"
#include "store/staging.h"

namespace keepsafe {

namespace {

constexpr float PauseBeforeCompletion = 3.0f;
constexpr int ConsoleChannel = 1;
constexpr int DestinationChannel = 2;

// What the run has done so far, for the set's swap at the end, or for tidying up after a failure.
struct BackupNight {
    std::vector<StagedArchive> staged;
    std::vector<std::string> notes;
    std::uint64_t bytes = 0;
    // The BBS directory whose archive is in hand, and that archive's name.
    HostPath inHandDirectory;
    std::string inHand;
    SwapStage swap = SwapStage::NotBegun;
    // The night's journal in the destination, begun before tonight's first temporary (in
    // journalDirectory; none when the six stand apart).
    NightJournal journal;
    HostPath journalDirectory;
};

// The archive a command line names: its word that ends in ".KSA" ("main.KSA").
std::string ArchiveWord(const std::string& commandLine) {
    std::size_t start = 0;
    while (start < commandLine.size()) {
        const std::size_t end = std::min(commandLine.find(' ', start), commandLine.size());
        const std::string word = commandLine.substr(start, end - start);
        if (word.size() > 4 && SameIgnoringCase(word.substr(word.size() - 4), ".KSA"))
            return word;
        start = end + 1;
    }
    return "";
}

// Makes one archive in its BBS directory and puts it, tested, beside last night's archive of that
// name, keeping its status line and the gauge up to date.
void BackUpOneDirectory(ProgramContext& ctx, const ArchiveMethod& method, std::size_t index,
                        BackupNight& night) {
    const ArchiveSet& set = ArchiveSets[index];
    DosServices& dos = ctx.dos;
    const PlannedDirectory& planned = Plan(ctx)[set.Source];
    const std::string& directory = planned.entry;

    ShowArchiveStatus(ctx, set.StatusRow, set.RowText, method.StatusVerb, Yellow + Blinking);
    if (!planned.entered)
        throw DosFailure(planned.entered.Reason());
    if (!planned.host)
        throw DosFailure(planned.host.Reason());
    const HostPath& directoryHost = planned.host.Value();
    night.inHandDirectory = directoryHost;
    night.inHand = set.ArchiveName;
    // The directory is read once, before the archiver: the archiver is handed these files, the
    // archive is held to them, and each is looked at again afterwards to see what changed.
    Result<DirectoryListing> listed = ListDirectory(directoryHost);
    // Every spelling of the archive's name goes before the archiver runs: an archive left by a
    // failed or killed run (of either method) would be added to, or moved as new. Then the
    // directory is read again, without it.
    if (listed && listed->MatchCaseFree(set.ArchiveName)) {
        dos.DeleteEverySpelling(directoryHost, set.ArchiveName);
        listed = ListDirectory(directoryHost);
    }
    if (!listed)
        throw DosFailure(FailureText("Access denied", directory, listed.Reason()));
    const DirectoryListing& listing = listed.Value();
    NoteStaleTemporaries(listing, directory, method.Format == ArchiveFormat::Arj, night.notes);

    // The archiver works in the directory the entry names, whatever its drive.
    const std::string commandLine = ArchiveCommandLine(method, index);
    const CommandResult result = dos.RunArchiver(directoryHost, listing, commandLine);
    // What the archiver left out that the sysop should know of (ARJ's dot-files).
    night.notes.insert(night.notes.end(), result.notes.begin(), result.notes.end());
    const ChangedFiles changed = FilesChangedWhileArchived(listing, directory, night.notes);
    // Anything but ERRORLEVEL 0 (a file it could not read, a user break, a signal) means the archive
    // cannot be trusted to hold the directory.
    RefuseFailedProgram(result, ProgramWord(commandLine), "the archiver was not found", "Archiver failed",
                        ProgramWord(commandLine) + " in " + directory);

    // The first archive placed closes the ConsoleChannel that the status page was written on.
    dos.CloseFile(ConsoleChannel);
    dos.CloseFile(DestinationChannel);
    if (!planned.archive || !*planned.archive)
        throw DosFailure(planned.archive ? planned.archive->Reason() : "no destination was planned");
    const HostPath& final = planned.archive->Value();
    if (!night.journalDirectory.Empty() && !night.journal.Open()) {
        std::vector<std::string> names;
        for (const ArchiveSet& each : ArchiveSets)
            names.push_back(Plan(ctx)[each.Source].archive->Value().Name());
        night.journal.Begin(night.journalDirectory, names, std::time(nullptr), final.Shown());
        night.journalDirectory = HostPath();
    }
    const HostPath staged = ClearTemporaryArchive(final);
    ArchiveCheck demand;
    demand.format = method.Format;
    demand.expected = &listing;
    demand.expectedLeavesOutDotFiles = method.Format == ArchiveFormat::Arj;
    demand.tester = dos.FindHostTool(method.Format == ArchiveFormat::Zip ? "unzip" : "arj").Str();
    demand.testerEnvironment = dos.ProgramEnvironment();
    const bool arj = method.Format == ArchiveFormat::Arj;
    demand.excused = [&changed, &listing, arj, &directory, &night](const ArchiveProblem& problem) {
        if (problem.kind == ProblemKind::Missing && arj && IsArjTemporary(listing.FileName(problem.expected)))
            return true;  // named in a note already
        // A file that could not be held to its bytes is kept as the archiver read it, with a note.
        if (problem.kind == ProblemKind::ChangedSince || problem.kind == ProblemKind::ThroughLink)
            return NoteNotCompared(listing, directory, problem, changed, night.notes);
        return (problem.kind == ProblemKind::Missing || problem.kind == ProblemKind::WrongSize) &&
               changed.Holds(problem.expected);
    };
    // The archive by the name the archiver gave it: the command's own spelling ("main.KSA"), else
    // the one a sysop's archiver chose.
    const std::string given = ArchiveWord(commandLine);
    const HostPath archive = PathExists(directoryHost.Child(given))
                                 ? directoryHost.Child(given)
                                 : directoryHost.Child(MatchName(directoryHost, set.ArchiveName));
    PlaceCheckedArchive(archive, staged, demand, final.Shown());
    night.staged.push_back({staged, final});
    night.inHand.clear();
    if (const Result<std::uint64_t> size = SizeOf(staged))
        night.bytes += size.Value();

    ShowArchiveStatus(ctx, set.StatusRow, set.RowText, "OK  ", BrightWhite);
    AdvanceGauge(ctx, set.GaugeColumn, set.GaugeLength);
}

// The one directory all six stand in, or none when a relative destination sent them apart.
HostPath OneDirectory(const BackupNight& night) {
    for (const StagedArchive& archive : night.staged) {
        if (archive.final.Parent() != night.staged.front().final.Parent())
            return HostPath();
    }
    return night.staged.empty() ? HostPath() : night.staged.front().final.Parent();
}

std::vector<std::string> FinalNames(const BackupNight& night) {
    std::vector<std::string> names;
    for (const StagedArchive& archive : night.staged) names.push_back(archive.final.Name());
    return names;
}

// The off-site copy of the complete set, its progress on the row below the gauge while it works.
OffsiteResult CopyOffsite(ProgramContext& ctx, const std::vector<std::string>& names,
                          const HostPath& directory) {
    OffsiteRun run;
    run.rclone.executable = ctx.dos.FindHostTool("rclone").Str();
    run.rclone.environment = ctx.dos.ProgramEnvironment();
    run.rclone.seconds = ctx.night.offsiteSeconds;
    run.rclone.signals = ctx.dos.Signals();
    run.remote = ctx.night.offsite;
    run.keep = ctx.night.keep;
    run.progress = [&ctx](const std::string& line) {
        SetColour(ctx.console, Yellow, Black);
        MoveCursor(ctx.console, 23, 1);
        WriteText(ctx.console, ("Off-site: " + line + std::string(79, ' ')).substr(0, 79));
    };
    if (directory.Empty())
        return OffsiteNotBegun("the six archives do not stand in one directory");
    return keepsafe::CopyOffsite(run, directory, names);
}

// After a failure: the night is undone by its journal (tonight's temporaries go, last night's set
// stays or is put back as it was; UndoNight, which a signal that ends the night calls too), and so
// does an archive the archiver left in its BBS directory. What cannot be removed is left.
void TidyUpAfterFailure(DosServices& dos, BackupNight& night) {
    RemoveStagedArchives(night.journal, night.staged);
    if (night.journal.Open() && night.swap == SwapStage::NotBegun)
        night.swap = SwapStage::Unsettled;
    if (!night.inHand.empty()) {
        try {
            dos.DeleteEverySpelling(night.inHandDirectory, night.inHand);
        } catch (const DosFailure&) {
        }
    }
}

// Right after the destinations are locked and before anything else is done there: a night a run
// broken off left in a journal is finished or undone (a note says which); where the six stand in
// one directory, tonight's journal is to be begun there.
void SettleLeftNights(const std::vector<HostPath>& destinations, BackupNight& night) {
    std::vector<HostPath> settled;
    night.swap = SwapStage::Unsettled;  // until every journal left is settled
    for (const HostPath& destination : destinations) {
        bool known = false;
        for (const HostPath& each : settled) known = known || each == destination;
        if (!known)
            ReplayNightJournal(destination, night.notes);
        settled.push_back(destination);
    }
    night.swap = SwapStage::NotBegun;
    if (destinations.size() != ArchiveSets.size() || settled.empty())
        return;
    for (const HostPath& destination : destinations) {
        if (destination != destinations.front())
            return;  // the six apart: no one journal holds them
    }
    night.journalDirectory = destinations.front();
}

// What became of the destination's set, as a run that ends early says it.
std::string SetAfterwards(SwapStage swap) {
    return swap == SwapStage::Renaming    ? "the set at the destination may be mixed: see the archives' times"
           : swap == SwapStage::Done      ? "tonight's set in place"
           : swap == SwapStage::Unsettled ? "the night's journal " + std::string(NightJournalName) +
                                                " stays for the next run to finish or undo"
                                          : "last night's set kept";
}

// An ending signal heard while the run worked: its child has ended already (the wait for it
// ended it); the night is undone by its journal and the archive in hand goes, the line below the
// page and the summary line say so, and the program exits 128 + n.
[[noreturn]] void EndStopped(ProgramContext& ctx, const std::string& option, int signal, BackupNight& night) {
    TidyUpAfterFailure(ctx.dos, night);
    const std::string kept = SetAfterwards(night.swap);
    PlaceCursorBelowPage(ctx.console);
    WriteLine(ctx.console, "KeepSafe: the backup was ended by " + SignalWords(signal) + "; " + kept);
    RunReport report;
    report.lines = night.notes;
    report.summary = StoppedSummaryLine(option, signal, kept);
    ctx.dos.EndProgram(ExitBySignal(signal), report);
}

// An archive moved into a BBS directory would be archived by the next run and could replace a
// file of the BBS; and where a destination is the directory an archive is made in, the move
// would lose it. Such a destination is refused before anything is archived. The directories
// the archives land in, up to the first BBS directory the run cannot enter (it stops there).
std::vector<HostPath> RefuseBbsDestination(ProgramContext& ctx) {
    const BbsPlan& plan = Plan(ctx);
    std::vector<HostPath> destinations, bbsHosts;
    for (const ArchiveSet& set : ArchiveSets) {
        const PlannedDirectory& planned = plan[set.Source];
        if (!planned.host && !planned.entry.empty())
            throw DosFailure(planned.host.Reason());  // a drive not mapped
        if (planned.host)
            bbsHosts.push_back(planned.host.Value());
        if (!planned.entered)
            break;  // the run itself stops here, with this failure, after the archives before it
        if (!planned.archive || !*planned.archive)
            throw DosFailure(planned.archive ? planned.archive->Reason() : "no destination was planned");
        destinations.push_back(planned.archive->Value().Parent());
    }
    for (std::size_t i = 0; i < destinations.size(); ++i) {
        for (std::size_t j = 0; j < bbsHosts.size(); ++j) {
            if (SameFile(destinations[i], bbsHosts[j]) || destinations[i] == bbsHosts[j]) {
                const std::string named = ctx.args.Arg2.empty() ? ArchiveSets[i].ArchiveName : ctx.args.Arg2;
                throw DosFailure(FailureText("Destination refused", named,
                                             "it is the BBS directory " + plan[ArchiveSets[j].Source].entry +
                                                 "; give a directory of its own"));
            }
        }
    }
    return destinations;
}

// The archive names are put after the destination as it stands: one that does not end in a
// separator makes names of its own ("D:\XMAIN.KSA"). The run goes on as it always did, with a note.
void NoteDestinationWithoutSeparator(const std::string& destination, std::vector<std::string>& notes) {
    if (destination.empty() || destination.back() == '\\' || destination.back() == '/' ||
        destination.back() == ':')
        return;  // a drive alone ("D:") is its current directory
    notes.push_back("the archives are named " + destination + ArchiveSets.front().ArchiveName + " ... " +
                    destination + ArchiveSets.back().ArchiveName + ", not " + destination + "\\" +
                    ArchiveSets.front().ArchiveName + ": a destination ends in a backslash");
}

}  // namespace

std::string ProgramWord(const std::string& commandLine) {
    const std::size_t start = commandLine.find_first_not_of(' ');
    if (start == std::string::npos)
        return "";
    const std::size_t end = commandLine.find(' ', start);
    return commandLine.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void OutOfSpaceBox(ProgramContext& ctx, std::int32_t freeBytes) {
    MessageBoxSpec box;
    box.title = "Out of Hard Drive Space!";
    box.titleColumn = 30;
    box.titleColour = Yellow + Blinking;
    box.line1 = " KeepSafe Requires at least 4000000 bytes of space availible to operate";
    box.line2 = " You currently have " + NumberText(freeBytes) + " bytes left on the destination drive";
    box.textColour = BrightWhite;
    MessageBox(ctx.console, ctx.dos, box);
}

void RunArchiveBackup(ProgramContext& ctx, const ArchiveMethod& method) {
    DosServices& dos = ctx.dos;
    // What the archivers say on standard error is said below the last page, never over a panel.
    ctx.console.keepProgramWords = true;
    if (method.StatusPageFirst)
        ShowStatusPage(ctx);

    BackupNight night;
    std::string failure;
    RunLocks locks;  // held to the very end, tidying up after a failure included
    // From here an ending signal ends the child being waited for and then the run, tidied up.
    const RunAtWork work(dos.Signals());
    std::optional<OffsiteResult> offsite;
    RunReport report;
    try {
        // The room asked for is on the current drive, where the archives are made.
        const std::int32_t freeBytes = dos.DiskFreeBytes(0);
        if (!(freeBytes > MinFreeBytes)) {
            OutOfSpaceBox(ctx, freeBytes);
            dos.EndProgram(ExitFailed,
                           {{},
                            FailedSummaryLine(method.Option, "", "too little free space on the current drive",
                                              "nothing written")});
        }
        if (!method.StatusPageFirst)
            ShowStatusPage(ctx);

        const std::vector<HostPath> destinations = RefuseBbsDestination(ctx);
        NoteDestinationWithoutSeparator(ctx.args.Arg2, night.notes);
        locks = LockRun(ctx, destinations);
        SettleLeftNights(destinations, night);
        for (std::size_t i = 0; i < ArchiveSets.size(); ++i) BackUpOneDirectory(ctx, method, i, night);
        const HostPath directory = OneDirectory(night);
        const std::vector<std::string> names = FinalNames(night);
        if (HeardSignal(dos.Signals()) != 0)
            throw DosFailure("stopped by a signal before the swap");
        SwapInSet(night.journal, directory, names, night.staged, ctx.night.keep, night.notes, night.swap);
        if (!ctx.night.offsite.empty()) {
            offsite = CopyOffsite(ctx, names, directory);
            night.notes.insert(night.notes.end(), offsite->notes.begin(), offsite->notes.end());
        }

        PauseSeconds(dos, PauseBeforeCompletion);
        ShowCompletionPage(ctx);
        std::vector<std::string> below = night.notes;
        if (offsite)
            below.insert(below.begin(), offsite->Line());
        ShowNotes(ctx, below);
        report.lines = below;
        BackupSummary summary;
        summary.option = method.Option;
        summary.archives = ArchiveSets.size();
        summary.bytes = night.bytes;
        summary.destination = ctx.args.Arg2;
        summary.hostDestination = destinations.empty() ? "" : destinations.front().Str() + "/";
        summary.seconds = dos.SecondsSinceStart();
        summary.notes = night.notes.size();
        summary.offsite = offsite ? offsite->Line() : "";
        report.summary = CompleteSummaryLine(summary);
    } catch (const DosFailure& failed) {
        failure = failed.what();
    } catch (const std::exception& failed) {
        // No fault of ours may skip the box and the kept set.
        failure = std::string("Internal failure: ") + failed.what();
    }
    if (const int signal = HeardSignal(dos.Signals()); signal != 0)
        EndStopped(ctx, method.Option, signal, night);
    if (failure.empty()) {
        if (offsite && !offsite->checked)
            dos.EndProgram(ExitOffsiteFailed, report);  // the set here is complete and stays
        dos.EndProgram(night.notes.empty() ? ExitDone : ExitDoneWithNotes, report);
    }
    const std::string failedAt = night.inHand;
    TidyUpAfterFailure(dos, night);
    report.lines = night.notes;
    report.summary = FailedSummaryLine(method.Option, failedAt, failure, SetAfterwards(night.swap));
    ErrorHandlerBox(ctx, failure, report);
}

}  // namespace keepsafe
