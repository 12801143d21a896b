#include "backup/archive_backup.h"

#include "backup/archive_mover.h"
#include "backup/backup_pages.h"
#include "console/message_box.h"
#include "console/pause.h"
#include "console/screen.h"
#include "program/error_handler_box.h"

namespace keepsafe {

namespace {

constexpr float PauseBeforeCompletion = 3.0f;

// Makes one archive in its BBS directory and moves it to the destination, keeping its status
// line and the gauge up to date.
void BackUpOneDirectory(ProgramContext& ctx, const ArchiveMethod& method, std::size_t index) {
    const ArchiveSet& set = ArchiveSets[index];
    DosServices& dos = ctx.dos;

    ShowArchiveStatus(ctx, set.StatusRow, set.RowText, method.StatusVerb, Yellow + Blinking);
    dos.ChangeDirectory(ctx.dirs.*set.SourceDir);
    const std::string commandLine = ArchiveCommandLine(method, index);
    const CommandResult result = dos.RunCommand(commandLine);
    // An archiver that is not there archives nothing: that is a failed backup, not an "OK".
    if (!result.programFound) {
        throw DosFailure(
            FailureText("Bad command or file name", ProgramWord(commandLine), "the archiver was not found"));
    }
    MoveArchive(dos, ctx.args.Arg2, set.ArchiveName, set.ArchiveName);
    ShowArchiveStatus(ctx, set.StatusRow, set.RowText, "OK  ", BrightWhite);
    AdvanceGauge(ctx, set.GaugeColumn, set.GaugeLength);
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

        for (std::size_t i = 0; i < ArchiveSets.size(); ++i) BackUpOneDirectory(ctx, method, i);

        PauseSeconds(dos, PauseBeforeCompletion);
        ShowCompletionPage(ctx);
    } catch (const DosFailure& failure) {
        ErrorHandlerBox(ctx, failure);
    }
    dos.EndProgram();
}

}  // namespace keepsafe
