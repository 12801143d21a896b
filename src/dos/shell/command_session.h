#pragma once
// What the interpreter keeps from one command to the next: the drives, where its messages go, the
// terminal it hands to programs, where it finds outside programs, the environment they start
// with, and ERRORLEVEL.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/kernel/host_interfaces.h"
#include "dos/kernel/paths.h"
#include "host/environment.h"
#include "host/host_path.h"

namespace keepsafe {

class OutsidePrograms;
struct HeldProgram;

// A host tool (zip, unzip, arj, tar, rclone) as its first lookup found it on PATH, held open:
// every later command runs that very file.
struct HeldTool {
    HostPath path;                            // where it was found; empty: nowhere
    std::shared_ptr<const HeldProgram> held;  // null when not found
    bool Found() const { return held != nullptr; }
};
class EndingSignals;

struct CommandSession {
    DrivePaths& paths;
    ConsoleDevice& console;      // where the interpreter's own messages go when not redirected
    TerminalHandover& terminal;  // handed over around every outside program
    OutsidePrograms& programs;   // asked for every command that is not a built-in
    // The variables its programs start with, and that PATH and TAPE are looked up in: the
    // process's own as it started.
    const Environment& environment;
    int errorLevel = 0;  // ERRORLEVEL, kept from command to command
    // The directories the sysop configured (the six BBS directories), taken as they stand: one that
    // is a symbolic link to another disk is followed, where a link met anywhere else is not.
    std::vector<HostPath> configuredDirectories{};
    // The host tools by name, each as the first lookup of it found it (host_tools.h).
    std::map<std::string, HeldTool> tools{};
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
    // What a host equivalent found wrong, in words, for the failure line; none otherwise.
    std::optional<std::string> problem{};
    // What it did that the sysop should know, though it is no failure (a file that changed while
    // it was taped).
    std::vector<std::string> notes{};
};

}  // namespace keepsafe
