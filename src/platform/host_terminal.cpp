#include "platform/host_terminal.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "console/renderer.h"
#include "console/transcript.h"

namespace keepsafe {

namespace {

// The one piece of static state: what a signal handler needs to put the terminal back, and what
// a continue needs to take it again.
struct SavedTerminal {
    int fd = -1;
    bool fdIsTerminal = false;
    bool fdModesSaved = false;
    struct termios fdModes {};
    bool inputModesSaved = false;
    struct termios inputModes {};
    // The program's own modes of standard input between key reads: the shell's without echo, so
    // that keys typed ahead wait for the next read without landing on the page.
    volatile sig_atomic_t inputQuiet = 0;
    struct termios quietModes {};
    // A key read in progress: its descriptor and raw modes (keyReadRaw set last).
    int keyReadFd = -1;
    struct termios rawModes {};
    volatile sig_atomic_t keyReadRaw = 0;
    volatile sig_atomic_t resumeCount = 0;
    // A run at work (its depth): SIGINT, SIGTERM, SIGHUP and SIGQUIT are heard, the first kept in
    // heard, instead of ending the program. While a child is waited for, the terminal's own SIGINT
    // and SIGQUIT, and outside a run's work every SIGINT and SIGQUIT, are the child's.
    volatile sig_atomic_t atWork = 0;
    volatile sig_atomic_t heard = 0;
    volatile sig_atomic_t childWaited = 0;
};
SavedTerminal saved;

std::function<void()> resumeCallback;
int resumeSeen = 0;

constexpr char ResetSequence[] = "\x1b[0m\x1b[?25h\x1b[?7h";
constexpr long ResumeSettleNanoseconds = 100000000;  // 100 ms
constexpr time_t WatchAfterResumeSeconds = 3;
struct timespec watchUntil {};  // the end of the watch after the last continue

// Async-signal-safe: tcsetattr and write only.
void RestoreModes(bool lineEnd) {
    if (saved.inputModesSaved)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved.inputModes);
    if (saved.fdModesSaved)
        ::tcsetattr(saved.fd, TCSANOW, &saved.fdModes);
    if (saved.fdIsTerminal) {
        ssize_t ignored = ::write(saved.fd, ResetSequence, sizeof ResetSequence - 1);
        if (lineEnd)
            ignored = ::write(saved.fd, "\r\n", 2);
        (void)ignored;
    }
}

void SetDisposition(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on; a key read waits in poll(), which a handler always ends.
    action.sa_flags = handler == SIG_DFL || handler == SIG_IGN ? 0 : SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

void OnEndingSignal(int signalNumber, siginfo_t* info, void*) {
    // Ctrl-C and Ctrl-\ come from the kernel's terminal driver; kill(2) says who sent it.
    const bool fromTerminal = info != nullptr && info->si_code == SI_KERNEL;
    const bool breakKey = signalNumber == SIGINT || signalNumber == SIGQUIT;
    if (breakKey && saved.childWaited && (!saved.atWork || fromTerminal))
        return;  // the child's: it got it too, as under system(3)
    if (saved.atWork) {
        if (saved.heard == 0)
            saved.heard = signalNumber;
        return;  // the run acts on it: the child ended first, then its tidying up
    }
    RestoreModes(true);
    SetDisposition(signalNumber, SIG_DFL);
    // Delivered with the default disposition once the handler returns and unblocks it.
    ::raise(signalNumber);
}

void SetEndingDisposition(int signalNumber) {
    struct sigaction action {};
    action.sa_sigaction = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on; the waits for a child wait a little at a time and look.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

void OnStopSignal(int) {
    const int savedErrno = errno;
    // A continue that comes while the modes are put back (the shell's fg can be that quick) must not
    // be followed by our own stop, which nothing would continue: it is held back and looked for.
    sigset_t cont, before;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    ::sigprocmask(SIG_BLOCK, &cont, &before);
    RestoreModes(false);
    SetDisposition(SIGTSTP, SIG_DFL);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    if (sigismember(&pending, SIGCONT) == 0) {
        // Blocked inside its own handler: unblocked, the raise stops the program right here.
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTSTP);
        ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
        ::raise(SIGTSTP);
    }
    // Continued: the continue's own handler runs as its signal is let through.
    SetDisposition(SIGTSTP, OnStopSignal);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = savedErrno;
}

// Modes the shell left in canonical mode are the ones to restore from now on; raw ones (a stop
// that never ran OnStopSignal) are not.
void TakeShellModes(int fd, bool wasSaved, struct termios& modes) {
    struct termios now {};
    if (wasSaved && ::tcgetattr(fd, &now) == 0 && (now.c_lflag & ICANON))
        modes = now;
}

// The shell's input modes without echo, set now (async-signal-safe: tcsetattr only). TCSANOW keeps
// the keys typed ahead for the next read.
void SetQuietInput() {
    saved.quietModes = saved.inputModes;
    saved.quietModes.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved.quietModes);
}

void OnContinue(int) {
    const int savedErrno = errno;
    TakeShellModes(STDIN_FILENO, saved.inputModesSaved, saved.inputModes);
    TakeShellModes(saved.fd, saved.fdModesSaved, saved.fdModes);
    if (saved.inputQuiet)
        SetQuietInput();
    if (saved.keyReadRaw)
        ::tcsetattr(saved.keyReadFd, TCSANOW, &saved.rawModes);
    saved.resumeCount = saved.resumeCount + 1;
    errno = savedErrno;
}

}  // namespace

std::unique_ptr<Terminal> MakeHostTerminal(int fd) {
    if (::isatty(fd))
        return std::make_unique<TerminalRenderer>(fd, TerminalSize{}, &saved.resumeCount);
    return std::make_unique<TranscriptTerminal>(fd);
}

void InstallTerminalGuard(int fd) {
    saved.fd = fd;
    saved.fdIsTerminal = ::isatty(fd) != 0;
    saved.fdModesSaved = saved.fdIsTerminal && ::tcgetattr(fd, &saved.fdModes) == 0;
    saved.inputModesSaved = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved.inputModes) == 0;

    const struct {
        int number;
        void (*handler)(int);  // null: the ending signals' handler
    } guarded[] = {{SIGINT, nullptr},  {SIGTERM, nullptr},      {SIGHUP, nullptr},
                   {SIGQUIT, nullptr}, {SIGTSTP, OnStopSignal}, {SIGCONT, OnContinue}};
    for (const auto& signal : guarded) {
        struct sigaction previous {};
        // A signal the caller's parent set to be ignored stays ignored (nohup, background jobs).
        if (::sigaction(signal.number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        if (signal.handler == nullptr)
            SetEndingDisposition(signal.number);
        else
            SetDisposition(signal.number, signal.handler);
    }
    SetDisposition(SIGPIPE, SIG_IGN);
}

void QuietInputNow() {
    if (!saved.inputModesSaved)
        return;
    SetQuietInput();
    saved.inputQuiet = 1;
}

void EchoingInputNow() {
    if (!saved.inputModesSaved || !saved.inputQuiet)
        return;
    saved.inputQuiet = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved.inputModes);
}

void RestoreTerminalNow() {
    RestoreModes(false);
}

void KeyReadBegins(int fd, const termios& raw) {
    saved.keyReadFd = fd;
    saved.rawModes = raw;
    saved.keyReadRaw = 1;
}

void KeyReadEnds() {
    saved.keyReadRaw = 0;
}

termios ModesToRestore(int fd, const termios& fallback) {
    if (fd == STDIN_FILENO && saved.inputModesSaved)
        return saved.inputQuiet ? saved.quietModes : saved.inputModes;
    if (fd == saved.fd && saved.fdModesSaved)
        return saved.fdModes;
    return fallback;
}

void HostEndingSignals::WorkBegins() {
    if (saved.atWork == 0)
        saved.heard = 0;
    saved.atWork = saved.atWork + 1;
}

void HostEndingSignals::WorkEnds() {
    if (saved.atWork > 0)
        saved.atWork = saved.atWork - 1;
}

int HostEndingSignals::Heard() const {
    return saved.heard;
}

void HostEndingSignals::ChildWaited(bool waited) {
    saved.childWaited = waited ? 1 : 0;
}

int ResumeCount() {
    return saved.resumeCount;
}

void SetResumeCallback(std::function<void()> callback) {
    resumeCallback = std::move(callback);
    resumeSeen = saved.resumeCount;
}

void RunPendingResume() {
    const int count = saved.resumeCount;
    if (count == resumeSeen)
        return;
    resumeSeen = count;
    // The shell that continued us may still be setting the terminal (its modes, its job line) for a
    // moment after the continue: the raw modes of a key read and the page go back once it is done,
    // so that neither is undone behind our back.
    struct timespec settle {
        0, ResumeSettleNanoseconds
    };
    while (::nanosleep(&settle, &settle) != 0 && errno == EINTR) {
    }
    if (saved.keyReadRaw)
        ::tcsetattr(saved.keyReadFd, TCSANOW, &saved.rawModes);
    if (resumeCallback)
        resumeCallback();
    ::clock_gettime(CLOCK_MONOTONIC, &watchUntil);
    watchUntil.tv_sec += WatchAfterResumeSeconds;
}

bool WatchingAfterResume() {
    if (!saved.keyReadRaw)
        return false;
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec < watchUntil.tv_sec ||
           (now.tv_sec == watchUntil.tv_sec && now.tv_nsec < watchUntil.tv_nsec);
}

void CheckAfterResume() {
    if (!WatchingAfterResume())
        return;
    struct termios now {};
    if (::tcgetattr(saved.keyReadFd, &now) != 0)
        return;
    const tcflag_t lineModes = ICANON | ECHO | IEXTEN;
    if ((now.c_lflag & lineModes) == (saved.rawModes.c_lflag & lineModes) &&
        (now.c_iflag & ICRNL) == (saved.rawModes.c_iflag & ICRNL))
        return;
    // The shell has been at the terminal since the settle: its modes and its words are undone.
    ::tcsetattr(saved.keyReadFd, TCSANOW, &saved.rawModes);
    if (resumeCallback)
        resumeCallback();
}

}  // namespace keepsafe
