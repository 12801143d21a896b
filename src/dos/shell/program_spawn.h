#pragma once
// An outside program started and left to run beside others, for a caller that waits for several
// at once (host/running_children.h): started as RunProgram starts one, but not waited for, and
// with no terminal handed over (it must not read the terminal: its standard input is given or
// redirected). Its words on standard error are kept in a file of ours and said below the page
// once it is finished.
#include <sys/types.h>

#include "dos/shell/command_session.h"
#include "dos/shell/program_launcher.h"

namespace keepsafe {

struct SpawnedProgram {
    pid_t pid = -1;    // -1: it did not start, and result says why
    int wordsFd = -1;  // its standard error: a nameless file of ours
    CommandResult result;
    std::string executable;
};

// Starts the program as RunProgram would and returns at once. "Bad command or file name" and a
// redirection that fails are results (pid -1); lack of resources and a directory that cannot be
// entered are DosFailures, as for RunProgram.
SpawnedProgram SpawnProgram(CommandSession& session, const ProgramRun& run);

// The end of a spawned program, reaped by the caller with wait status status: ERRORLEVEL and its
// signal as RunProgram gives them, its words handed to the page.
CommandResult FinishSpawned(CommandSession& session, SpawnedProgram& spawned, int status);

// Its words dropped unsaid: for a program the caller ended itself (its "interrupted" is ours).
void ForgetWords(SpawnedProgram& spawned);

}  // namespace keepsafe
