#pragma once
// The commands COMMAND.COM runs itself, from one table: ECHO, REM, GOTO, IF, EXIT, CD and CHDIR.
#include <functional>
#include <string>

#include "dos/shell/batch_file.h"
#include "dos/shell/command_interpreter.h"
#include "dos/shell/command_line.h"

namespace keepsafe {

struct BuiltinCall {
    CommandSession& session;
    BatchFile* batch;  // the batch file whose line this is; nullptr on a plain command line
    const CommandLine& command;
    // The dispatcher the line came from: IF hands it the rest of its line.
    const std::function<CommandResult(const std::string& line)>& runLine;
};

using BuiltinHandler = CommandResult (*)(BuiltinCall& call);

// The handler of a built-in command name (any case); nullptr for every other name.
BuiltinHandler FindBuiltin(const std::string& name);

// The current directory of the current drive as DOS shows it: "C:\BBS", or the host path on the
// host drive.
std::string DosCurrentDirectory(const DrivePaths& paths);

}  // namespace keepsafe
