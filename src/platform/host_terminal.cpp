#include "platform/host_terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "console/renderer.h"
#include "console/transcript.h"

namespace keepsafe {

namespace {

// The one piece of static state: what a signal handler needs to put the terminal back.
struct SavedTerminal {
    int fd = -1;
    bool fdIsTerminal = false;
    bool fdModesSaved = false;
    struct termios fdModes {};
    bool inputModesSaved = false;
    struct termios inputModes {};
};
SavedTerminal saved;

constexpr char ResetSequence[] = "\x1b[0m\x1b[?25h\x1b[?7h";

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

void OnSignal(int signalNumber) {
    RestoreModes(true);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signalNumber, &byDefault, nullptr);
    // Delivered with the default disposition once the handler returns and unblocks it.
    ::raise(signalNumber);
}

}  // namespace

std::unique_ptr<Terminal> MakeHostTerminal(int fd) {
    if (::isatty(fd))
        return std::make_unique<TerminalRenderer>(fd);
    return std::make_unique<TranscriptTerminal>(fd);
}

void InstallTerminalRestore(int fd) {
    saved.fd = fd;
    saved.fdIsTerminal = ::isatty(fd) != 0;
    saved.fdModesSaved = saved.fdIsTerminal && ::tcgetattr(fd, &saved.fdModes) == 0;
    saved.inputModesSaved = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved.inputModes) == 0;

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        // A signal the caller's parent set to be ignored stays ignored (nohup, background jobs).
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

void RestoreTerminalNow() {
    RestoreModes(false);
}

}  // namespace keepsafe
