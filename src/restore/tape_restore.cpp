#include "restore/tape_restore.h"

#include "console/screen.h"
#include "program/run_summary.h"
#include "tape/tape_feed.h"

namespace keepsafe {

std::string TapeRestoreCommand(const std::string& arg2) {
    return "TAPE RESTORE \\*.* " + arg2 + "\\*.* " + " /O /S /V=";
}

namespace {

// "C:\RG (/srv/bbs/RG)": the directory restored into as given, and where it leads.
std::string RestoreTarget(ProgramContext& ctx) {
    const std::string given = TypedArg2(ctx.args);
    const char letter = ctx.dos.Paths().CurrentDriveLetter();
    const std::string shown = !given.empty() ? given : letter != 0 ? std::string(1, letter) + ":\\" : "/";
    try {
        const HostPath host = ctx.dos.Paths().Resolve(given.empty() ? "\\" : given);
        return host.Str() == shown ? shown : shown + " (" + host.Str() + ")";
    } catch (const DosFailure&) {
        return shown;
    }
}

}  // namespace

void TapeRestore(ProgramContext& ctx) {
    const std::string command = TapeRestoreCommand(TypedArg2(ctx.args));
    // Cleared in the Screen's colours as the earlier pages left them (yellow on blue); the
    // tape program writes and asks on the screen itself.
    ClearScreen(ctx.console);
    const CommandResult result = ctx.dos.RunCommand(command);
    const std::string tape = TapeOf(ctx.dos).Str();
    // A destination the tape would nest in ("RG" restored into C:\RG) is a wrong command line: the
    // line goes below the screen as it stands.
    if (result.programFound && result.errorLevel == TapeWouldNestLevel && !result.problem.empty()) {
        PlaceCursorBelowPage(ctx.console);
        WriteLine(ctx.console, "KeepSafe: " + result.problem);
        ctx.dos.EndProgram(ExitWrongSetup, RunReport{{},
                                                     "KeepSafe: tape restore REFUSED: " + tape + " into " +
                                                         RestoreTarget(ctx) + ": " + result.problem + ", " +
                                                         RunSeconds(ctx.dos)});
    }
    // Nothing is shown, whatever the tape program did; only the exit code tells, and the summary
    // line of a transcript.
    const bool restored = result.programFound && result.errorLevel == 0;
    const std::string why = !result.problem.empty() ? result.problem
                            : !result.programFound  ? std::string("the tape program was not found")
                                                    : "ERRORLEVEL " + std::to_string(result.errorLevel);
    const std::string summary = restored ? "KeepSafe: tape restore: " + tape + " restored into " +
                                               RestoreTarget(ctx) + ", " + RunSeconds(ctx.dos)
                                         : "KeepSafe: tape restore FAILED: " + tape + " into " +
                                               RestoreTarget(ctx) + ": " + why + ", " + RunSeconds(ctx.dos);
    ctx.dos.EndProgram(restored ? ExitDone : ExitFailed, RunReport{{}, summary});
}

}  // namespace keepsafe
