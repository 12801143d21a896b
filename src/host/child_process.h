#pragma once
// Starting a host program whose words we keep: an argument vector (never a shell), no terminal, no
// input, its standard output and error caught in a pipe. The interpreter's own launcher, which
// hands the terminal over to a program, is another thing (dos/shell).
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
    std::string executable;                // host path of the program
    std::vector<std::string> arguments;    // its argument vector, its name first
    std::vector<std::string> environment;  // "NAME=value" each: all the child sees
    HostPath directory;                    // where it runs; empty: where this process is
    std::size_t outputKept = 4096;         // the first bytes of its output kept in ChildEnd::output
    double timeLimitSeconds = 0;           // 0: none; past it the child is killed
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

// Runs the program to its end. A failure when it could not be started at all.
Result<ChildEnd> RunCaptured(const CapturedRun& run);

// Whether a program that died of signal was broken off by the user: the break keys' signals, SIGINT
// (Ctrl-C) and SIGQUIT (Ctrl-\). Any other (the OOM killer's SIGKILL, a SIGSEGV) is a failure of its own.
bool IsUserBreak(int signal);
// A signal in the words of a failure line: "signal 9 (Killed)".
std::string SignalWords(int signal);
// The name of a signal as a summary line gives it: "SIGTERM"; "signal 40" for one without a name.
std::string SignalName(int signal);

// The environment of this process, "NAME=value" each, with overrides put over it.
std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& overrides);

}  // namespace keepsafe
