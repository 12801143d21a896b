#include "backup/archive_backup.h"

#include "backup/archive_mover.h"
#include "backup/backup_pages.h"
#include "backup/failed_program.h"
#include "console/message_box.h"
#include "console/pause.h"
#include "console/screen.h"
#include "dos/kernel/host_files.h"
#include "program/error_handler_box.h"

namespace keepsafe {

namespace {

constexpr float PauseBeforeCompletion = 3.0f;

// Makes one archive in its BBS directory and moves it to the destination, keeping its status
// line and the gauge up to date.
void BackUpOneDirectory(ProgramContext& ctx, const ArchiveMethod& method, std::size_t index) {
    const ArchiveSet& set = ArchiveSets[index];
    DosServices& dos = ctx.dos;
    const std::string& directory = ctx.dirs.*set.SourceDir;

    ShowArchiveStatus(ctx, set.StatusRow, set.RowText, method.StatusVerb, Yellow + Blinking);
    const std::string directoryHost = dos.Paths().Resolve(directory);
    dos.ChangeDirectory(directory);
    const std::string archive = JoinHostPath(directoryHost, set.ArchiveName);
    // Every spelling of the archive's name goes before the archiver runs: an archive left by a
    // failed or killed run (of either method) would be added to, or moved as new.
    dos.DeleteEverySpelling(archive);
    ArchiveCheck check;
    check.format = method.Format;

    // The archiver works in the directory the entry names, whatever its drive.
    const std::string commandLine = ArchiveCommandLine(method, index);
    // Anything but ERRORLEVEL 0 (a file it could not read, a user break, a signal) means the archive
    // cannot be trusted to hold the directory.
    RefuseFailedProgram(dos.RunArchiverIn(directoryHost, commandLine, archive, method.Format, check.expected),
                        ProgramWord(commandLine), "the archiver was not found", "Archiver failed",
                        ProgramWord(commandLine) + " in " + directory);
    // The archive by the name the archiver gave it ("main.KSA"), looked up once: in a directory
    // of many files each case-free lookup reads the whole directory.
    MoveArchive(dos, ctx.args.Arg2, dos.Paths().Resolve(archive), set.ArchiveName, &check);
    ShowArchiveStatus(ctx, set.StatusRow, set.RowText, "OK  ", BrightWhite);
    AdvanceGauge(ctx, set.GaugeColumn, set.GaugeLength);
}

// The directory each archive would land in, on a copy of the drives walked through
// the BBS directories as the run walks them (a relative destination follows them).
std::vector<std::string> DestinationDirectories(ProgramContext& ctx, std::vector<std::string>& bbsHosts) {
    DrivePaths walk = ctx.dos.Paths();
    std::vector<std::string> destinations;
    for (const ArchiveSet& set : ArchiveSets) {
        const std::string& directory = ctx.dirs.*set.SourceDir;
        bbsHosts.push_back(walk.Resolve(directory));
        try {
            walk.ChangeDirectory(directory);
        } catch (const DosFailure&) {
            break;  // the run itself stops here, with this failure, after the archives before it
        }
        destinations.push_back(HostDirectoryOf(walk.Resolve(ctx.args.Arg2 + set.ArchiveName)));
    }
    return destinations;
}

// An archive moved into a BBS directory would be archived by the next run and could replace a
// file of the BBS; and where a destination is the directory an archive is made in, the move
// would lose it. Such a destination is refused before anything is archived.
void RefuseBbsDestination(ProgramContext& ctx) {
    std::vector<std::string> bbsHosts;
    const std::vector<std::string> destinations = DestinationDirectories(ctx, bbsHosts);
    for (std::size_t i = 0; i < destinations.size(); ++i) {
        for (std::size_t j = 0; j < bbsHosts.size(); ++j) {
            if (SameFile(destinations[i], bbsHosts[j]) || destinations[i] == bbsHosts[j]) {
                const std::string named = ctx.args.Arg2.empty() ? ArchiveSets[i].ArchiveName : ctx.args.Arg2;
                throw DosFailure(FailureText("Destination refused", named,
                                             "it is the BBS directory " + ctx.dirs.*ArchiveSets[j].SourceDir +
                                                 "; give a directory of its own"));
            }
        }
    }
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
    if (method.StatusPageFirst)
        ShowStatusPage(ctx);

    try {
        // The room asked for is on the current drive, where the archives are made.
        const std::int32_t freeBytes = dos.DiskFreeBytes(0);
        if (!(freeBytes > MinFreeBytes)) {
            OutOfSpaceBox(ctx, freeBytes);
            dos.EndProgram();
        }
        if (!method.StatusPageFirst)
            ShowStatusPage(ctx);

        RefuseBbsDestination(ctx);
        for (std::size_t i = 0; i < ArchiveSets.size(); ++i) BackUpOneDirectory(ctx, method, i);

        PauseSeconds(dos, PauseBeforeCompletion);
        ShowCompletionPage(ctx);
    } catch (const DosFailure& failure) {
        ErrorHandlerBox(ctx, failure);
    }
    dos.EndProgram();
}

}  // namespace keepsafe
