#pragma once
// Our COMMAND.COM, without a shell: one command line, its redirections, batch files, programs
// found as DOS finds them, and the host equivalents of the outside programs.
#include <map>
#include <string>

#include "dos/host_interfaces.h"
#include "dos/paths.h"

namespace keepsafe {

struct CommandSession {
    DrivePaths& paths;
    ConsoleDevice& console;      // where the interpreter's own messages go when not redirected
    TerminalHandover& terminal;  // handed over around every outside program
    int errorLevel = 0;          // ERRORLEVEL, kept from command to command
    // Variables this interpreter's programs see over the process's own (PATH, TAPE), and that
    // PATH and TAPE are looked up in first; empty in the program, set by tests.
    std::map<std::string, std::string> environment{};
};

struct CommandResult {
    bool programFound = true;  // false after "Bad command or file name"
    int errorLevel = 0;
};

// Runs one command line as DOS would and returns when it has ended. A program that cannot be
// started for lack of resources is a DosFailure; a program not found writes
// "Bad command or file name" and leaves ERRORLEVEL as it was.
CommandResult RunCommandLine(CommandSession& session, const std::string& line);

}  // namespace keepsafe
