#include "driver/startup.h"

#include <exception>

#include "backup/archive_backup.h"
#include "backup/summary_line.h"
#include "backup/tape_backup.h"
#include "console/message_box.h"
#include "console/pause.h"
#include "console/screen.h"
#include "console/title_box.h"
#include "driver/help_screen.h"
#include "driver/split_command_line.h"
#include "restore/restore_menu.h"
#include "restore/restore_recovery.h"
#include "sysinfo/probes.h"
#include "sysinfo/system_info_screen.h"
#include "verify/set_check.h"

namespace keepsafe {

namespace {

const MessageBoxSpec ConfigurationMissingBox = {
    "Error!",
    35,
    30,
    " Your configuration file was not found please..",
    " make sure its in the same directory as KeepSafe",
    3,
    false,
    true,
};

const MessageBoxSpec BbsMissingBox = {
    "Renegade.dat not found!",
    30,
    30,
    " Please make sure this program is in your main Renegade Directory",
    std::nullopt,
    15,
    true,
    false,
};

// The report of a run that ended before it began its work, its summary line for a transcript's
// last line: "KeepSafe: -M1 backup FAILED: <reason>; nothing written".
RunReport NotRunReport(ProgramContext& ctx, const std::string& reason) {
    const std::string tail = UpperCasedTail(ctx.dos.CommandTail());
    const std::string option = tail.substr(0, tail.find(' '));
    RunReport report;
    if (option == PkzipMethod.Option || option == ArjMethod.Option || option == "-M3")
        report.summary = FailedSummaryLine(option, "", reason, "nothing written");
    else
        report.summary = "KeepSafe: " + (option.empty() ? "" : option + " ") + "FAILED: " + reason;
    return report;
}

// A failure that no box covers: named on the row below the last page, in plain grey; the report
// of a run that did not do its work.
RunReport ShowUntrappedFailure(ProgramContext& ctx, const std::string& failure) {
    // Below whatever page is on the screen, never into one of its panels.
    Console& console = ctx.console;
    PlaceCursorBelowPage(console);
    WriteLine(console, "KeepSafe: " + failure);
    return NotRunReport(ctx, failure);
}

// The end a run returned, made the program's.
[[noreturn]] void EndWith(ProgramContext& ctx, ProgramEnd end) {
    ctx.dos.EndProgram(end.exitCode, std::move(end.report));
}

// The presence probe of one of the installation's own files; a probe that fails (a FIFO or a
// device in the file's place, a disk that refuses) is a wrong installation, named below the page.
bool ProbeSetup(ProgramContext& ctx, const char* name) {
    try {
        return FileExists(ctx.dos, name);
    } catch (const DosFailure& failure) {
        ctx.dos.EndProgram(ExitWrongSetup, ShowUntrappedFailure(ctx, failure.what()));
    }
}

void Dispatch(ProgramContext& ctx) {
    const std::string& option = ctx.args.Arg1;
    if (option.empty() || option == "-?" || option == "-HELP")
        HelpScreen(ctx);
    if (option == "-RESTORE")
        RestoreMenu(ctx);

    // The settings a backup takes from its environment are read, and refused, before it begins.
    if (option == PkzipMethod.Option || option == ArjMethod.Option || option == "-CHECK") {
        try {
            ctx.night = ReadNightSettings(ctx.dos);
        } catch (const DosFailure& failure) {
            ctx.dos.EndProgram(ExitWrongSetup, ShowUntrappedFailure(ctx, failure.what()));
        }
    }
    // Every other option stands under the title panel, which opens the console channel the
    // status page is written on.
    TitleBox(ctx.dos, false);
    if (option == PkzipMethod.Option)
        RunArchiveBackup(ctx, PkzipMethod);
    if (option == ArjMethod.Option)
        RunArchiveBackup(ctx, ArjMethod);
    if (option == "-M3")
        EndWith(ctx, RunTapeBackup(ctx));
    // A check of a backup, which writes nothing; without a set to check, the help page.
    if (option == "-CHECK" && !ctx.args.Arg2.empty())
        EndWith(ctx, RunSetCheck(ctx));
    HelpScreen(ctx);
}

void StartUp(ProgramContext& ctx) {
    const bool shareLoaded = ShareLoaded(ctx.machine) != 0;
    ClearScreen(ctx.console);
    WriteLine(ctx.console, shareLoaded ? "SHARE.EXE LOADED" : "SHARE.EXE NOT LOADED");
    PauseSeconds(ctx.dos, 1);

    if (!ProbeSetup(ctx, "KEEPSAFE.CFG")) {
        RunReport report =
            NotRunReport(ctx, "KEEPSAFE.CFG was not found in the directory KeepSafe was started in");
        MessageBox(ctx.console, ctx.dos, ConfigurationMissingBox);
        ctx.dos.EndProgram(ExitWrongSetup, std::move(report));
    }
    try {
        ctx.dirs = ReadBbsDirectories(ctx.dos);
    } catch (const DosFailure& failure) {
        ctx.dos.EndProgram(ExitWrongSetup, ShowUntrappedFailure(ctx, failure.what()));
    }
    // A restore that was killed before it was whole is undone before anything else is done.
    FinishBrokenRestore(ctx);
    SystemInfoScreen(ctx);
    if (!ProbeSetup(ctx, "RENEGADE.DAT")) {
        RunReport report =
            NotRunReport(ctx, "RENEGADE.DAT was not found in the directory KeepSafe was started in");
        MessageBox(ctx.console, ctx.dos, BbsMissingBox);
        ctx.dos.EndProgram(ExitWrongSetup, std::move(report));
    }
    SplitCommandLine(ctx);
    // The six directories resolved once, for whichever run comes (and the destination of a backup).
    Plan(ctx);
    Dispatch(ctx);
}

}  // namespace

ProgramEnd RunKeepSafe(ProgramContext& ctx) {
    ProgramEnd end;
    try {
        StartUp(ctx);
    } catch (const ProgramEnd& ended) {
        end = ended;
    } catch (const DosFailure& failure) {
        end = {ExitFailed, ShowUntrappedFailure(ctx, failure.what())};
    } catch (const std::exception& failure) {
        end = {ExitFailed, ShowUntrappedFailure(ctx, std::string("Internal failure: ") + failure.what())};
    }
    ctx.dos.CloseAllFiles();
    return end;
}

}  // namespace keepsafe
