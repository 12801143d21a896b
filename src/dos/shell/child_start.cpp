/*
 * Takes a freshly forked child to its program, and tells the parent when it did not get there.
 * StartChild writes a ChildFailure only after a failed step; on success exec replaces the process
 * and nothing is written. ReadChildReport therefore takes the end of input without a full report
 * as a program started.
 */
#include "dos/shell/child_start.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/write_all.h"

namespace keepsafe {

using SignalAction = struct sigaction;

[[noreturn]] void StartChild(const char* executable, int held, char* const* argv, char* const* envp,
                             const char* directory, int input, int output, int errors, int fileMask,
                             int reportFd) {
    SignalAction defaults{};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    // exec leaves ignored signals ignored, so each is reset by hand; SIGKILL and SIGSTOP cannot be
    // changed. This comes before the unblocking, or a pending signal could run the parent's
    // handler in the child.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP)
            ::sigaction(sig, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (fileMask >= 0)
        ::umask(static_cast<mode_t>(fileMask));
    if (input >= 0)
        ::dup2(input, STDIN_FILENO);
    if (output >= 0)
        ::dup2(output, STDOUT_FILENO);
    if (errors >= 0)
        ::dup2(errors, STDERR_FILENO);
    ChildFailure failure;
    if (::chdir(directory) != 0) {
        failure = {1, errno};
    } else if (held >= 0) {
        // A copy of the held descriptor without close-on-exec: a script's interpreter opens it again.
        const int program = ::dup(held);
        ::fexecve(program, argv, envp);
        failure = {2, errno};
    } else {
        ::execve(executable, argv, envp);
        failure = {2, errno};
    }
    // Reached only when a step failed. _exit then skips the exit handlers and stdio buffers copied
    // from the parent.
    WriteAll(reportFd, &failure, sizeof failure);
    ::_exit(127);
}

ChildFailure ReadChildReport(int reportFd) {
    ChildFailure failure;
    std::size_t got = 0;
    while (got < sizeof failure) {
        const ssize_t n = ::read(reportFd, reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(reportFd);
    return got == sizeof failure ? failure : ChildFailure{};
}

}  // namespace keepsafe
