#include "backup/archive_backup.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <optional>
#include <vector>

#include "backup/backup_pages.h"
#include "backup/failed_program.h"
#include "backup/live_files.h"
#include "backup/night_rows.h"
#include "backup/pack_ahead.h"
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

// One directory at a time, as ever: each archive made in its BBS directory and put, tested, beside
// last night's archive of that name, its status line and the gauge kept up to date.
void BackUpInTurn(ProgramContext& ctx, const ArchiveMethod& method, BackupNight& night) {
    for (std::size_t index = 0; index < ArchiveSets.size(); ++index) {
        NightRow row;
        try {
            ShowRowBusy(ctx, method, index);
            ListRow(ctx, method, index, row);
            night.inHandDirectory = row.directory;
            night.inHand = ArchiveSets[index].ArchiveName;
            // The archiver works in the directory the entry names, whatever its drive.
            AfterArchiver(ctx, method, row,
                          ctx.dos.RunArchiver(row.directory, *row.listing, row.commandLine));
            StageRow(ctx, row, night, false);
            night.inHand.clear();
        } catch (...) {
            if (night.inHand.empty() && !row.directory.Empty()) {
                night.inHandDirectory = row.directory;
                night.inHand = ArchiveSets[index].ArchiveName;
            }
            PutRowNotes(row, night);
            throw;
        }
    }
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
    if (!night.inHand.empty())
        night.madeAhead.emplace_back(night.inHandDirectory, night.inHand);
    for (const auto& [directory, name] : night.madeAhead) {
        try {
            dos.DeleteEverySpelling(directory, name);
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

// The night done: the pause, the completion page with the notes below it, and the report the
// transcript ends with.
RunReport CompleteNight(ProgramContext& ctx, const ArchiveMethod& method, const BackupNight& night,
                        const std::optional<OffsiteResult>& offsite,
                        const std::vector<HostPath>& destinations) {
    PauseSeconds(ctx.dos, PauseBeforeCompletion);
    ShowCompletionPage(ctx);
    std::vector<std::string> below = night.notes;
    if (offsite)
        below.insert(below.begin(), offsite->Line());
    ShowNotes(ctx, below);
    RunReport report;
    report.lines = below;
    BackupSummary summary;
    summary.option = method.Option;
    summary.archives = ArchiveSets.size();
    summary.bytes = night.bytes;
    summary.destination = ctx.args.Arg2;
    summary.hostDestination = destinations.empty() ? "" : destinations.front().Str() + "/";
    summary.seconds = ctx.dos.SecondsSinceStart();
    summary.notes = night.notes.size();
    summary.offsite = offsite ? offsite->Line() : "";
    report.summary = CompleteSummaryLine(summary);
    return report;
}

}  // namespace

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
        if (const unsigned jobs = ArchiversAtOnce(ctx, method); jobs > 1)
            PackAhead(ctx, method, jobs, night);
        else
            BackUpInTurn(ctx, method, night);
        const HostPath directory = OneDirectory(night);
        const std::vector<std::string> names = FinalNames(night);
        if (HeardSignal(dos.Signals()) != 0)
            throw DosFailure("stopped by a signal before the swap");
        SwapInSet(night.journal, directory, names, night.staged, ctx.night.keep, night.notes, night.swap);
        if (!ctx.night.offsite.empty()) {
            offsite = CopyOffsite(ctx, names, directory);
            night.notes.insert(night.notes.end(), offsite->notes.begin(), offsite->notes.end());
        }

        report = CompleteNight(ctx, method, night, offsite, destinations);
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
