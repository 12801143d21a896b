#include "backup/tape_backup.h"

#include <exception>

#include "backup/backup_pages.h"
#include "backup/failed_program.h"
#include "backup/summary_line.h"
#include "console/screen.h"
#include "host/child_process.h"
#include "host/ending_signals.h"
#include "program/error_handler_box.h"
#include "program/run_locks.h"
#include "program/run_summary.h"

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

ProgramEnd RunTapeBackup(ProgramContext& ctx) {
    DosServices& dos = ctx.dos;
    std::string failure;
    RunLocks locks;
    std::vector<std::string> notes;
    // What tar says on standard error is said below the last page, never over the page.
    ctx.console.keepProgramWords = true;
    bool taped = false;
    bool logged = false;  // the Completed entry is in Sysop.log
    RunReport report;
    // From here an ending signal ends tar (the tape's temporary goes with it) and then the run.
    const RunAtWork work(dos.Signals());
    try {
        locks = LockRun(ctx, {});
        ClearScreen(ctx.console);
        // The entry says "Completed": only a tape program that ran and gave ERRORLEVEL 0 earns it.
        const CommandResult tape = dos.RunCommand(TapeBackupCommand);
        RefuseFailedProgram(tape, "TAPE", "the tape program was not found", "Tape backup failed", "TAPE");
        notes = tape.notes;
        if (HeardSignal(dos.Signals()) != 0)
            throw DosFailure("stopped by a signal before the Completed entry");
        taped = true;

        dos.OpenAppend(Plan(ctx)[BbsEntry::Logs].dosName + "\\" + SysopLogName, SysopLogChannel);
        const std::string date = dos.DateText();
        const std::string time = dos.TimeText();
        for (const std::string& line : SysopLogEntry(date, time)) dos.WriteLine(SysopLogChannel, line);
        dos.CloseFile(SysopLogChannel);
        logged = true;

        ShowCompletionPage(ctx);
        ShowNotes(ctx, notes);
        report.lines = notes;
        report.summary =
            "KeepSafe: -M3 backup complete: tape " + TapeWords(dos) + ", " + RunSeconds(dos) +
            (notes.empty() ? ""
                           : ", " + std::to_string(notes.size()) + (notes.size() == 1 ? " note" : " notes"));
    } catch (const DosFailure& failed) {
        failure = failed.what();
    } catch (const std::exception& failed) {
        failure = std::string("Internal failure: ") + failed.what();
    }
    if (const int signal = HeardSignal(dos.Signals()); signal != 0) {
        // A tape that was read back stays; the words say whether its entry went into the log before the
        // signal came (a signal while the completion page is drawn finds it there).
        const std::string kept = logged ? "the tape made and read back, its Completed entry in Sysop.log"
                                        : "no Completed entry in Sysop.log";
        PlaceCursorBelowPage(ctx.console);
        WriteLine(ctx.console, "KeepSafe: the backup was ended by " + SignalWords(signal) + "; " + kept);
        report.lines = notes;
        report.summary = StoppedSummaryLine("-M3", signal, kept);
        return {ExitBySignal(signal), report};
    }
    if (failure.empty())
        return {notes.empty() ? ExitDone : ExitDoneWithNotes, report};
    // A tape that was made and read back stays made, whatever became of its entry in the log.
    report.summary = taped
                         ? "KeepSafe: -M3 tape made and read back, but its Completed entry FAILED: " + failure
                         : FailedSummaryLine("-M3", "", failure, "no Completed entry in Sysop.log");
    ErrorHandlerBox(ctx, failure, report);
}

}  // namespace keepsafe
