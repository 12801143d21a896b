#pragma once
// Our COMMAND.COM, without a shell: one command line, its redirections, batch files, programs
// found as DOS finds them, and the host equivalents of the outside programs.
#include <cstddef>
#include <string>

#include "dos/shell/command_session.h"

namespace keepsafe {

// Runs one command line as DOS would and returns when it has ended. A program that cannot be
// started for lack of resources is a DosFailure; a program not found writes
// "Bad command or file name" and leaves ERRORLEVEL as it was. The result's problem is the last
// one a host equivalent reported on the line, inside a batch file as well, and its signal the one
// that ended the last program it ran. batchLineLimit bounds the lines a batch file carries out
// (0: no bound, as in COMMAND.COM); a harness that must end gives one.
CommandResult RunCommandLine(CommandSession& session, const std::string& line,
                             std::size_t batchLineLimit = 0);

}  // namespace keepsafe
