#pragma once
// Starting a child process, the one way every program KeepSafe runs is started (the interpreter's
// outside programs and host tools, a program whose words are captured): fork, then in the child
// every signal at its default and none blocked, death when KeepSafe dies (SIGKILL included), its
// umask, its standard input, output and error, its directory, then the program; a step that fails
// is reported to the parent through a pipe.
//
// The child is sent SIGKILL when the thread that started it ends (PR_SET_PDEATHSIG): it is started
// by the thread that waits for it, or by the main thread. What the child starts in turn is its own.
#include <sys/types.h>

namespace keepsafe {

// Why the child did not reach its program: which step failed, and errno.
struct ChildFailure {
    int step = 0;  // 1 chdir, 2 exec
    int error = 0;
};

// Everything the child needs, built before the fork (between fork and exec the child makes no
// allocation).
struct ChildSetup {
    const char* executable = nullptr;  // run when held is -1
    int held = -1;                     // the program file held open, run instead of executable
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* directory = nullptr;  // where it runs; null: where this process is
    int input = -1;                   // its standard input, output and error when not -1
    int output = -1;
    int errors = -1;
    int fileMask = -1;  // its umask when not -1
};

// A child forked: its pid, or -1 with forkError (errno of the pipe or the fork) set. reportFd is
// read by ReadChildReport once the caller is ready to.
struct ForkedChild {
    pid_t pid = -1;
    int forkError = 0;
    int reportFd = -1;
};
ForkedChild ForkChild(const ChildSetup& setup);

// The parent's side: the child's report read from reportFd (closed here) until exec closed it. A
// step 0 failure when the program started.
ChildFailure ReadChildReport(int reportFd);

}  // namespace keepsafe
