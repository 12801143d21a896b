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
class DirectoryListing;

struct CommandSession {
    DrivePaths& paths;
    ConsoleDevice& console;      // where the interpreter's own messages go when not redirected
    TerminalHandover& terminal;  // handed over around every outside program
    OutsidePrograms& programs;   // asked for every command that is not a built-in
    int errorLevel = 0;          // ERRORLEVEL, kept from command to command
    // Variables this interpreter's programs see over the process's own (PATH, TAPE), and that
    // PATH and TAPE are looked up in first; empty in the program, set by tests.
    std::map<std::string, std::string> environment{};
    // The lines one batch run may carry out before it is ended; 0: no bound, as in COMMAND.COM,
    // where a GOTO loop runs until the user breaks it. A harness that must end sets one.
    std::size_t batchLineLimit = 0;
    // What the last host equivalent that found something wrong said, within the command line
    // being run (its batch files included): a batch passes on only ERRORLEVEL, and the caller of
    // the batch still needs the words for its failure line.
    std::string lastProblem{};
    // The signal that ended the last outside program of the command line being run (its batch
    // files included), 0 when it exited: ERRORLEVEL says 255 for any signal, and the caller of a
    // batch still needs to tell the user's break from a program killed.
    int lastSignal = 0;
    // The files of the current directory as the caller listed them just before this command:
    // an archiver equivalent given the whole directory archives these and does not read the
    // directory again. Set by the caller for one command only; null otherwise.
    const DirectoryListing* listing = nullptr;
    // The directories the sysop configured (the six BBS directories), taken as they stand: one that
    // is a symbolic link to another disk is followed, where a link met anywhere else is not.
    std::vector<HostPath> configuredDirectories{};
};

struct CommandResult {
    bool programFound = true;  // false after "Bad command or file name"
    int errorLevel = 0;
    // The signal that ended the program (ERRORLEVEL is then 255), or for a batch file the last
    // program it ran; 0 when it exited.
    int signal = 0;
    // What a host equivalent found wrong, in words, for the failure line; empty otherwise.
    std::string problem{};
    // What it did that the sysop should know, though it is no failure (a file that changed while
    // it was taped).
    std::vector<std::string> notes{};
};

}  // namespace keepsafe
