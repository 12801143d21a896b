#include "backup/night_rows.h"

#include <algorithm>
#include <ctime>

#include "backup/backup_pages.h"
#include "backup/failed_program.h"
#include "dos/kernel/host_errors.h"
#include "host/ascii_case.h"
#include "host/host_files.h"
#include "store/staging.h"

namespace keepsafe {

namespace {

constexpr int ConsoleChannel = 1;
constexpr int DestinationChannel = 2;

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

}  // namespace

void ShowRowBusy(ProgramContext& ctx, const ArchiveMethod& method, std::size_t index) {
    const ArchiveSet& set = ArchiveSets[index];
    ShowArchiveStatus(ctx, set.StatusRow, set.RowText, method.StatusVerb, Yellow + Blinking);
}

void ListRow(ProgramContext& ctx, const ArchiveMethod& method, std::size_t index, NightRow& row) {
    const ArchiveSet& set = ArchiveSets[index];
    const PlannedDirectory& planned = Plan(ctx)[set.Source];
    row.index = index;
    if (!planned.entered)
        throw DosFailure(planned.entered.Reason());
    if (!planned.host)
        throw DosFailure(planned.host.Reason());
    row.directory = planned.host.Value();
    // The directory is read once, before the archiver: the archiver is handed these files, the
    // archive is held to them, and each is looked at again afterwards to see what changed.
    Result<DirectoryListing> listed = ListDirectory(row.directory);
    // Every spelling of the archive's name goes before the archiver runs: an archive left by a
    // failed or killed run (of either method) would be added to, or moved as new. Then the
    // directory is read again, without it.
    if (listed && listed->MatchCaseFree(set.ArchiveName)) {
        ctx.dos.DeleteEverySpelling(row.directory, set.ArchiveName);
        listed = ListDirectory(row.directory);
    }
    if (!listed)
        throw DosFailure(FailureText("Access denied", planned.entry, listed.Reason()));
    row.listing.emplace(std::move(listed.Value()));
    NoteStaleTemporaries(*row.listing, planned.entry, method.Format == ArchiveFormat::Arj, row.notes);
    row.commandLine = ArchiveCommandLine(method, index);
}

void AfterArchiver(ProgramContext& ctx, const ArchiveMethod& method, NightRow& row,
                   const CommandResult& result) {
    const ArchiveSet& set = ArchiveSets[row.index];
    const PlannedDirectory& planned = Plan(ctx)[set.Source];
    const std::string& directory = planned.entry;
    const DirectoryListing& listing = *row.listing;
    // What the archiver left out that the sysop should know of (ARJ's dot-files).
    row.notes.insert(row.notes.end(), result.notes.begin(), result.notes.end());
    row.changed = FilesChangedWhileArchived(listing, directory, row.notes);
    // Anything but ERRORLEVEL 0 (a file it could not read, a user break, a signal) means the archive
    // cannot be trusted to hold the directory.
    const std::string program = ProgramWord(row.commandLine);
    RefuseFailedProgram(result, program, "the archiver was not found", "Archiver failed",
                        program + " in " + directory);

    if (!planned.archive || !*planned.archive)
        throw DosFailure(planned.archive ? planned.archive->Reason() : "no destination was planned");
    row.final = planned.archive->Value();
    ArchiveCheck& demand = row.demand;
    demand.format = method.Format;
    demand.expected = &listing;
    demand.expectedLeavesOutDotFiles = method.Format == ArchiveFormat::Arj;
    demand.tester = ctx.dos.FindHostTool(method.Format == ArchiveFormat::Zip ? "unzip" : "arj").Str();
    demand.testerEnvironment = ctx.dos.ProgramEnvironment();
    const bool arj = method.Format == ArchiveFormat::Arj;
    demand.excused = [&row, arj, directory](const ArchiveProblem& problem) {
        const DirectoryListing& files = *row.listing;
        if (problem.kind == ProblemKind::Missing && arj && IsArjTemporary(files.FileName(problem.expected)))
            return true;  // named in a note already
        // A file that could not be held to its bytes is kept as the archiver read it, with a note.
        if (problem.kind == ProblemKind::ChangedSince || problem.kind == ProblemKind::ThroughLink)
            return NoteNotCompared(files, directory, problem, row.changed, row.notes);
        return (problem.kind == ProblemKind::Missing || problem.kind == ProblemKind::WrongSize) &&
               row.changed.Holds(problem.expected);
    };
    // The archive by the name the archiver gave it: the command's own spelling ("main.KSA"), else
    // the one a sysop's archiver chose.
    const std::string given = ArchiveWord(row.commandLine);
    row.archive = PathExists(row.directory.Child(given))
                      ? row.directory.Child(given)
                      : row.directory.Child(MatchName(row.directory, set.ArchiveName));
}

void PutRowNotes(NightRow& row, BackupNight& night) {
    if (row.notesPut)
        return;
    night.notes.insert(night.notes.end(), row.notes.begin(), row.notes.end());
    row.notesPut = true;
}

void StageRow(ProgramContext& ctx, NightRow& row, BackupNight& night, bool checkedAhead) {
    const ArchiveSet& set = ArchiveSets[row.index];
    DosServices& dos = ctx.dos;
    // The first archive placed closes the ConsoleChannel that the status page was written on.
    dos.CloseFile(ConsoleChannel);
    dos.CloseFile(DestinationChannel);
    const HostPath& final = row.final;
    if (!night.journalDirectory.Empty() && !night.journal.Open()) {
        std::vector<std::string> names;
        for (const ArchiveSet& each : ArchiveSets)
            names.push_back(Plan(ctx)[each.Source].archive->Value().Name());
        night.journal.Begin(night.journalDirectory, names, std::time(nullptr), final.Shown());
        night.journalDirectory = HostPath();
    }
    const HostPath staged = ClearTemporaryArchive(final);
    if (checkedAhead)
        PlaceArchiveCheckedWhereMade(row.archive, staged, row.demand, final.Shown());
    else
        PlaceCheckedArchive(row.archive, staged, row.demand, final.Shown());
    night.staged.push_back({staged, final});
    PutRowNotes(row, night);
    if (const Result<std::uint64_t> size = SizeOf(staged))
        night.bytes += size.Value();

    ShowArchiveStatus(ctx, set.StatusRow, set.RowText, "OK  ", BrightWhite);
    AdvanceGauge(ctx, set.GaugeColumn, set.GaugeLength);
}

}  // namespace keepsafe
