#pragma once
// The terminal for the program's standard output, and the one guard that keeps the terminal
// usable on every way the program can end or pause, signals included.
#include <termios.h>

#include <functional>
#include <memory>

#include "console/terminal.h"
#include "host/ending_signals.h"

namespace keepsafe {

// The renderer when fd is a terminal, the plain-text transcript otherwise.
std::unique_ptr<Terminal> MakeHostTerminal(int fd);

// Saves the terminal modes of fd and of standard input and installs the guard:
// - SIGINT, SIGTERM, SIGHUP, SIGQUIT restore the modes, reset colours, cursor and line wrap on
//   fd (when it is a terminal) and end the program by the same signal; while a run works they are
//   heard instead (HostEndingSignals), and the run ends by itself;
// - SIGINT and SIGQUIT are the child's while one is waited for: outside a run's work all of them,
//   within it those of the terminal (Ctrl-C, Ctrl-\), as system(3) leaves them to the child;
// - SIGTSTP restores the same way and stops the program;
// - SIGCONT makes the modes the shell left the ones to restore later, puts a key read back in
//   raw mode and counts the continue, so the whole display is painted again.
// A signal inherited as ignored stays ignored. SIGPIPE is always ignored: a reader that has gone
// shows as a failed write.
void InstallTerminalGuard(int fd);
// From now until the terminal is restored (on every way out, signals included), standard input on
// a terminal echoes nothing: keys typed while a page shows or an outside program runs wait, unseen,
// for the next key read, as DOS kept them in its keyboard buffer. A continue after a stop sets it again.
void QuietInputNow();
// Standard input echoes again, as the shell had it, until QuietInputNow: for an outside program that
// asks and is answered with no page beneath it (a restore's unzip asking before it replaces a file).
void EchoingInputNow();
// The same restoration on the normal way out (no line end written).
void RestoreTerminalNow();

// Key reads tell the guard when the terminal is raw, and in which modes.
void KeyReadBegins(int fd, const termios& raw);
void KeyReadEnds();
// The modes a key read puts back when it ends (the shell's, as of the last continue).
termios ModesToRestore(int fd, const termios& fallback);

// The ending signals as the guard hears them while a run works: no state of its own, the guard's.
class HostEndingSignals : public EndingSignals {
  public:
    void WorkBegins() override;
    void WorkEnds() override;
    int Heard() const override;
    void ChildWaited(bool waited) override;
};

// How many times the program was continued after a stop.
int ResumeCount();
// Called, outside signal context, once after each continue that RunPendingResume sees.
void SetResumeCallback(std::function<void()> callback);
void RunPendingResume();
// For a few seconds after a continue, a key read looks at the terminal now and then (every
// WatchMilliseconds while it waits): a shell that set its own modes later than the settle (under
// load) has the key read's raw modes and the page put back. WatchingAfterResume says whether the
// watch is on; CheckAfterResume does one look.
constexpr int WatchMilliseconds = 100;
bool WatchingAfterResume();
void CheckAfterResume();

}  // namespace keepsafe
