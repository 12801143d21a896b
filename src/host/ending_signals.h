#pragma once
// SIGTERM, SIGHUP, SIGINT and SIGQUIT while a run works: heard, and acted on by the run itself
// instead of ending the program at once. The child it waits for is ended first (the same signal,
// SIGKILL after a grace, and waited for), then the run tidies up, writes its summary line and exits
// 128 + n. The platform hears them (platform/host_terminal.h: the one handler); every wait for a
// child asks here. Outside a run's work they end the program at once, the terminal restored.
#include <sys/types.h>

namespace keepsafe {

class EndingSignals {
  public:
    virtual ~EndingSignals() = default;
    // From WorkBegins to WorkEnds the ending signals are heard; the first one heard is kept.
    virtual void WorkBegins() = 0;
    virtual void WorkEnds() = 0;
    // The ending signal heard since the work began; 0 while none has been.
    virtual int Heard() const = 0;
    // While a child is waited for, the terminal's own SIGINT and SIGQUIT (Ctrl-C, Ctrl-\) are the
    // child's, as system(3) has it: it got them too, and its end tells of the break.
    virtual void ChildWaited(bool waited) = 0;
};

// A run's work, heard from construction to destruction (nothing when there are no signals to hear).
class RunAtWork {
  public:
    explicit RunAtWork(EndingSignals* signals) : signals_(signals) {
        if (signals_ != nullptr)
            signals_->WorkBegins();
    }
    ~RunAtWork() {
        if (signals_ != nullptr)
            signals_->WorkEnds();
    }
    RunAtWork(const RunAtWork&) = delete;
    RunAtWork& operator=(const RunAtWork&) = delete;

  private:
    EndingSignals* signals_;
};

// From construction to destruction a child is waited for (nothing when there are no signals).
class WaitingForChild {
  public:
    explicit WaitingForChild(EndingSignals* signals) : signals_(signals) {
        if (signals_ != nullptr)
            signals_->ChildWaited(true);
    }
    ~WaitingForChild() {
        if (signals_ != nullptr)
            signals_->ChildWaited(false);
    }
    WaitingForChild(const WaitingForChild&) = delete;
    WaitingForChild& operator=(const WaitingForChild&) = delete;

  private:
    EndingSignals* signals_;
};

// The ending signal heard, 0 when none was or there are no signals to hear.
inline int HeardSignal(const EndingSignals* signals) {
    return signals != nullptr ? signals->Heard() : 0;
}

// How long a child sent an ending signal has to end before it is sent SIGKILL.
constexpr double ChildGraceSeconds = 3.0;

// Waits for child pid to end and gives its status. When signals hears an ending signal meanwhile,
// the child is sent that signal, then SIGKILL if it has not ended within ChildGraceSeconds, and is
// waited for all the same; so is a child past deadline (on the monotonic clock, 0: none), which is
// sent SIGKILL and has timedOut set. False only when the child's status was lost (SIGCHLD ignored
// by someone).
bool AwaitChild(pid_t pid, EndingSignals* signals, double deadline, int& status, bool& timedOut);

}  // namespace keepsafe
