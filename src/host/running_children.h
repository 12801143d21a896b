#pragma once
// The child processes a run started and has not yet waited for, several at once: each watched
// through a pidfd (where the system has them), each reaped by its own pid, never another's (a
// check's tester started by RunCaptured is waited for by its own caller). Whatever ends the run
// early ends them all through EndAll and waits for every one: none is left running.
#include <sys/types.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "host/ending_signals.h"

namespace keepsafe {

class RunningChildren {
  public:
    RunningChildren() = default;
    ~RunningChildren();  // EndAll for any still running
    RunningChildren(const RunningChildren&) = delete;
    RunningChildren& operator=(const RunningChildren&) = delete;

    void Add(pid_t pid);
    bool Empty() const { return children_.empty(); }
    std::size_t Count() const { return children_.size(); }
    std::vector<pid_t> Pids() const;

    // Waits until one of the children ends, wakeFd (when not -1) can be read, or timeoutMs has
    // passed; gives the children that ended, reaped, each with its wait status.
    std::vector<std::pair<pid_t, int>> WaitForEnds(int wakeFd, int timeoutMs);

    // Every child still running is sent signal, then SIGKILL when it has not ended within
    // graceSeconds (the grace AwaitChild gives a single child), and is waited for all the same. Nothing is
    // left in the set; gives each child reaped with its wait status.
    std::vector<std::pair<pid_t, int>> EndAll(int signal, double graceSeconds = ChildGraceSeconds);

  private:
    struct Child {
        pid_t pid;
        int pidfd;  // -1 where pidfd_open is not there
    };
    // The children that have ended, reaped and taken out of the set.
    std::vector<std::pair<pid_t, int>> Reap();
    std::vector<Child> children_;
};

}  // namespace keepsafe
