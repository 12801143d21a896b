#pragma once
// The child's side of starting an outside program, between fork and exec: every signal at its
// default and none blocked, its umask, its standard input, output and error, its directory, then
// the program; a step that fails is reported to the parent through reportFd.
namespace keepsafe {

// Why the child did not reach its program: which step failed, and errno.
struct ChildFailure {
    int step = 0;  // 1 chdir, 2 exec
    int error = 0;
};

// In the child, between fork and exec: only async-signal-safe calls. held, when not -1, is the
// program file held open and run instead of executable; input, output, errors, when not -1, become
// the child's standard descriptors.
[[noreturn]] void StartChild(const char* executable, int held, char* const* argv, char* const* envp,
                             const char* directory, int input, int output, int errors, int fileMask,
                             int reportFd);

// The parent's side: the child's report read from reportFd (closed here) until exec closed it. A
// step 0 failure when the program started.
ChildFailure ReadChildReport(int reportFd);

}  // namespace keepsafe
