/*
 * Forks a child that tells its parent through a pipe why it could not reach its program. ForkChild
 * returns the reading end, which the caller passes to ReadChildReport; the child sets itself up in
 * StartChild and execs. A failed chdir or exec writes a ChildFailure, while a successful exec
 * closes the close-on-exec writing end with nothing written.
 */
#include "host/child_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/write_all.h"

namespace keepsafe {

namespace {

using SignalAction = struct sigaction;

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void StartChild(const ChildSetup& setup, pid_t parent, int reportFd) {
    // Ended with KeepSafe, however KeepSafe ends; a KeepSafe already gone before this took hold
    // leaves nothing to run for.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    // Ignored signals and the blocked mask outlive an exec, so without these resets the program
    // would inherit KeepSafe's.
    SignalAction defaults{};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP)
            ::sigaction(sig, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (setup.fileMask >= 0)
        ::umask(static_cast<mode_t>(setup.fileMask));
    if (setup.input >= 0)
        ::dup2(setup.input, STDIN_FILENO);
    if (setup.output >= 0)
        ::dup2(setup.output, STDOUT_FILENO);
    if (setup.errors >= 0)
        ::dup2(setup.errors, STDERR_FILENO);
    ChildFailure failure;
    if (setup.directory != nullptr && ::chdir(setup.directory) != 0) {
        failure = {1, errno};
    } else if (setup.held >= 0) {
        // A copy of the held descriptor without close-on-exec: a script's interpreter opens it again.
        const int program = ::dup(setup.held);
        ::fexecve(program, setup.argv, setup.envp);
        failure = {2, errno};
    } else {
        ::execve(setup.executable, setup.argv, setup.envp);
        failure = {2, errno};
    }
    WriteAll(reportFd, &failure, sizeof failure);
    ::_exit(127);
}

}  // namespace

ForkedChild ForkChild(const ChildSetup& setup) {
    ForkedChild forked;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        forked.forkError = errno;
        return forked;
    }
    // Taken before the fork: getppid asked in the child could already name the process that
    // adopted it.
    const pid_t parent = ::getpid();
    forked.pid = ::fork();
    if (forked.pid == 0)
        StartChild(setup, parent, report[1]);
    // Saved before the closes below, which may change errno.
    forked.forkError = forked.pid < 0 ? errno : 0;
    ::close(report[1]);
    if (forked.pid < 0)
        ::close(report[0]);
    else
        forked.reportFd = report[0];
    return forked;
}

ChildFailure ReadChildReport(int reportFd) {
    ChildFailure failure;
    const std::size_t got = ReadFully(reportFd, &failure, sizeof failure);
    ::close(reportFd);
    // An empty pipe means exec took place, so the default failure, step 0, is returned.
    return got == sizeof failure ? failure : ChildFailure{};
}

}  // namespace keepsafe
