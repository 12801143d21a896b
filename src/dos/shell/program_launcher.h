#pragma once
// Finding a program as DOS finds it, and running one as an outside program: an argument vector,
// the current directory of the current drive, the terminal handed over, the exit status as
// ERRORLEVEL.
#include <string>
#include <vector>

#include "dos/shell/command_line.h"
#include "dos/shell/command_session.h"
#include "dos/shell/outside_programs.h"

namespace keepsafe {

// Where the session's outside programs say name leads.
ProgramLocation LocateProgram(const CommandSession& session, const std::string& name);

// The pieces of DOS's own search. A .BAT file is a batch file; any other candidate must be an
// executable regular file.
// Whether name holds a drive or a directory, so that it is looked for there alone.
bool NamesAPlace(const std::string& name);
// A name with a drive or a directory, looked for there alone.
ProgramLocation LocateInPlace(const CommandSession& session, const std::string& name);
// name as typed, then with .BAT, .COM and .EXE, each matched case-free in hostDirectory.
ProgramLocation LocateInDirectory(const HostPath& hostDirectory, const std::string& name);
// The file at hostPath as a program: a batch file, an executable, or NotFound.
ProgramLocation ProgramAt(const HostPath& hostPath);
// The file found held: an executable open, a batch file's text read (without waiting, and only a
// regular file); null when it cannot be held.
std::shared_ptr<const HeldProgram> HoldProgram(const ProgramLocation& found);
// Whether a held executable is still what it was when it was found (HeldIdentity).
bool StillAsHeld(const HeldProgram& held);
// A batch file's text, read without waiting on anything but a regular file; false when it cannot be.
bool ReadBatchText(const HostPath& hostPath, std::string& text);

// The executable file name finds on PATH (as typed, then lower-cased); empty when none. Only
// absolute entries are looked in, and none that is a configured directory or lies under one.
HostPath FindOnPath(const CommandSession& session, const std::string& name);

// A variable of the environment this interpreter's programs start with; isSet, when given, tells
// whether it is set at all.
std::string EnvironmentValue(const CommandSession& session, const std::string& name, bool* isSet = nullptr);
// The whole environment a program of this interpreter starts with ("NAME=value" each).
std::vector<std::string> ProgramEnvironment(const CommandSession& session);

struct ProgramRun {
    HostPath executable;                 // the file to run
    std::vector<std::string> arguments;  // the argument vector, the program's name first
    HostPath hostDirectory;              // where it runs; empty: the current directory
    Redirections redirections;           // DOS names
    std::string note;                    // written on standard error once the terminal is handed over
    int fileMask = -1;                   // its umask when given (077: its files its owner's alone)
    int heldFd = -1;                     // the program file itself, held open, run instead of its path
    int inputFd = -1;                    // its standard input when given, over any redirection
    int outputFd = -1;                   // its standard output when given, over any redirection
};

// Runs one program and waits for it; ERRORLEVEL becomes its exit code, 255 when a signal ended
// it. A file the system will not execute gives "Bad command or file name" and programFound
// false; a redirection that fails gives COMMAND.COM's message and runs nothing. Lack of
// resources (EAGAIN, ENOMEM, E2BIG) is a DosFailure.
CommandResult RunProgram(CommandSession& session, const ProgramRun& run);

// A message for the user on standard error, as a program's own words are: kept for below the last
// page when the page keeps them.
void TellOrKeep(TerminalHandover& terminal, const std::string& text);

// "Bad command or file name" on the console; ERRORLEVEL stays as it was.
CommandResult BadCommand(CommandSession& session);

}  // namespace keepsafe
