#pragma once
// Starting a host program whose words we keep (started by host/child_start.h, so it dies with
// KeepSafe): an argument vector (never a shell), no terminal, no input, its standard output and
// error caught: in a pipe read as they come for a caller that takes every piece (onOutput), else in
// a nameless scratch file under TMPDIR read once it has ended. The interpreter's own launcher,
// which hands the terminal over to a program, is another thing (dos/shell).
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ending_signals.h"
#include "host/host_path.h"
#include "host/result.h"

namespace keepsafe {

struct CapturedRun {
    std::string executable;                // host path of the program, or HeldProgramPath
    std::vector<std::string> arguments;    // its argument vector, its name first
    std::vector<std::string> environment;  // "NAME=value" each: all the child sees
    HostPath directory;                    // where it runs; empty: where this process is
    std::size_t outputKept = 4096;         // the first bytes of its output kept in ChildEnd::output
    double timeLimitSeconds = 0;           // 0: none; past it the child is killed
    int fileMask = -1;                     // the umask the child starts with; -1: this process's own
    // Heard while the child runs: an ending signal ends it (host/ending_signals.h); null: none.
    EndingSignals* signals = nullptr;
    // Each piece of output as it comes, for a caller that reads it all (a listing, a progress line).
    std::function<void(std::string_view)> onOutput;
};

struct ChildEnd {
    bool exited = false;  // it ended by itself with exitCode
    int exitCode = 0;
    int signal = 0;         // the signal that ended it, when it did not exit
    bool timedOut = false;  // it ran past the time limit and was killed
    int stoppedBy = 0;      // the ending signal heard while it ran, which ended it
    std::string output;     // the first outputKept bytes of its standard output and error
    bool Succeeded() const { return exited && exitCode == 0; }
};

// The argument or environment vector of a program to be started: a pointer to each text, then a
// null. The texts must outlive it.
std::vector<char*> PointersTo(std::vector<std::string>& texts);

// The path a program file held open on fd is started by: "/proc/self/fd/N". RunCaptured starts the
// file held on that descriptor itself (fexecve), a copy of it open across the start so that a
// script's interpreter can open it again.
std::string HeldProgramPath(int fd);

// Runs the program to its end. A failure when it could not be started at all.
Result<ChildEnd> RunCaptured(const CapturedRun& run);

// Whether a program that died of signal was broken off by the user: the break keys' signals, SIGINT
// (Ctrl-C) and SIGQUIT (Ctrl-\). Any other (the OOM killer's SIGKILL, a SIGSEGV) is a failure of its own.
bool IsUserBreak(int signal);
// A signal in the words of a failure line: "signal 9 (Killed)".
std::string SignalWords(int signal);
// The name of a signal as a summary line gives it: "SIGTERM"; "signal 40" for one without a name.
std::string SignalName(int signal);

}  // namespace keepsafe
