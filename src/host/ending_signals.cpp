#include "host/ending_signals.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>

#include "host/monotonic_clock.h"

namespace keepsafe {

namespace {

// The longest look between two waits: a signal that comes just before one waits no longer.
constexpr long LookNanoseconds = 100000000;  // 100 ms

// SIGCHLD held back while the child is waited for, so that its end is waited on without a race.
class ChildSignalHeld {
  public:
    ChildSignalHeld() {
        sigemptyset(&child_);
        sigaddset(&child_, SIGCHLD);
        ::pthread_sigmask(SIG_BLOCK, &child_, &before_);
    }
    ~ChildSignalHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    ChildSignalHeld(const ChildSignalHeld&) = delete;
    ChildSignalHeld& operator=(const ChildSignalHeld&) = delete;
    // Until the child ends, a handled signal comes or the look is over.
    void WaitALittle() const {
        const struct timespec look { 0, LookNanoseconds };
        ::sigtimedwait(&child_, nullptr, &look);
    }

  private:
    sigset_t child_{};
    sigset_t before_{};
};

}  // namespace

bool AwaitChild(pid_t pid, EndingSignals* signals, double deadline, int& status, bool& timedOut) {
    ChildSignalHeld held;
    int sent = 0;
    double killAt = 0;
    bool killed = false;
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return true;
        if (ended < 0 && errno != EINTR)
            return false;
        const double now = MonotonicSecondsNow();
        const int heard = HeardSignal(signals);
        if (heard != 0 && sent == 0) {
            // The child goes first: the same signal, then SIGKILL after the grace.
            ::kill(pid, heard);
            sent = heard;
            killAt = now + ChildGraceSeconds;
        }
        const bool overdue = deadline > 0 && now >= deadline && !timedOut && sent == 0;
        if (overdue)
            timedOut = true;
        if (!killed && (overdue || (sent != 0 && now >= killAt))) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        held.WaitALittle();
    }
}

}  // namespace keepsafe
