#pragma once
// What the interpreter keeps from one command to the next: the drives, where its messages go, the
// terminal it hands to programs, ERRORLEVEL, its own variables, and where it finds outside programs.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "dos/kernel/host_interfaces.h"
#include "dos/kernel/paths.h"
#include "host/host_path.h"

namespace keepsafe {

class OutsidePrograms;
class EndingSignals;

struct CommandSession {
    DrivePaths& paths;
    ConsoleDevice& console;      // where the interpreter's own messages go when not redirected
    TerminalHandover& terminal;  // handed over around every outside program
    OutsidePrograms& programs;   // asked for every command that is not a built-in
    int errorLevel = 0;          // ERRORLEVEL, kept from command to command
    // Variables this interpreter's programs see over the process's own (PATH, TAPE), and that
    // PATH and TAPE are looked up in first; empty in the program, set by tests.
    std::map<std::string, std::string> environment{};
    // The directories the sysop configured (the six BBS directories), taken as they stand: one that
    // is a symbolic link to another disk is followed, where a link met anywhere else is not.
    std::vector<HostPath> configuredDirectories{};
    // Heard while a program runs: an ending signal ends it (host/ending_signals.h); null: none, and
    // SIGINT and SIGQUIT are ignored while it runs.
    EndingSignals* signals = nullptr;
};

struct CommandResult {
    bool programFound = true;  // false after "Bad command or file name"
    int errorLevel = 0;
    // The signal that ended the program (ERRORLEVEL is then 255), or for a batch file the last
    // program it ran; 0 when it exited.
    int signal = 0;
    // Whether a program ran (a host equivalent or a program file; for a batch file, one of its
    // commands): a built-in leaves the signal of the program before it standing.
    bool programRan = false;
    // What a host equivalent found wrong, in words, for the failure line; empty otherwise.
    std::string problem{};
    // What it did that the sysop should know, though it is no failure (a file that changed while
    // it was taped).
    std::vector<std::string> notes{};
};

}  // namespace keepsafe
