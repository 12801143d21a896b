#include "restore/tape_restore.h"

#include "console/screen.h"

namespace keepsafe {

std::string TapeRestoreCommand(const std::string& arg2) {
    return "TAPE RESTORE \\*.* " + arg2 + "\\*.* " + " /O /S /V=";
}

void TapeRestore(ProgramContext& ctx) {
    const std::string command = TapeRestoreCommand(TypedArg2(ctx.args));
    // Cleared in the Screen's colours as the earlier pages left them (yellow on blue); the
    // tape program writes and asks on the screen itself.
    ClearScreen(ctx.console);
    const CommandResult result = ctx.dos.RunCommand(command);
    // Nothing is shown, whatever the tape program did; only the exit code tells.
    ctx.dos.EndProgram(result.programFound && result.errorLevel == 0 ? ExitDone : ExitFailed);
}

}  // namespace keepsafe
