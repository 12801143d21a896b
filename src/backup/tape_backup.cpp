#include "backup/tape_backup.h"

#include "backup/backup_pages.h"
#include "backup/failed_program.h"
#include "console/screen.h"
#include "program/error_handler_box.h"

namespace keepsafe {

namespace {

constexpr int SysopLogChannel = 3;
const char* const SysopLogName = "Sysop.log";

const char* const LogStars = "*******************************************";
const char* const LogCompleted = "** KeepSafe Completed -Full Backup       **";

}  // namespace

const char* const TapeBackupCommand = "Tape backup \\*.* /S ";

std::string SysopLogDateLine(const std::string& dateText, const std::string& timeText) {
    return "On -" + dateText + std::string(14, ' ') + timeText;
}

std::vector<std::string> SysopLogEntry(const std::string& dateText, const std::string& timeText) {
    return {LogStars, LogCompleted, LogStars, SysopLogDateLine(dateText, timeText)};
}

void RunTapeBackup(ProgramContext& ctx) {
    DosServices& dos = ctx.dos;
    try {
        ClearScreen(ctx.console);
        // The entry says "Completed": only a tape program that ran and gave ERRORLEVEL 0 earns it.
        RefuseFailedProgram(dos.RunCommand(TapeBackupCommand), "TAPE", "the tape program was not found",
                            "Tape backup failed", "TAPE");

        dos.OpenAppend(ctx.dirs.LogsDir + "\\" + SysopLogName, SysopLogChannel);
        const std::string date = dos.DateText();
        const std::string time = dos.TimeText();
        for (const std::string& line : SysopLogEntry(date, time)) dos.WriteLine(SysopLogChannel, line);
        dos.CloseFile(SysopLogChannel);

        ShowCompletionPage(ctx);
    } catch (const DosFailure& failure) {
        ErrorHandlerBox(ctx, failure);
    }
}

}  // namespace keepsafe
