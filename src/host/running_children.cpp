/*
 * Keeps a set of child pids and takes one out only once waitpid shows that it has ended. A wait
 * reaps first, then sleeps in poll on the pidfds and the wake descriptor, then reaps again. The
 * pidfds serve only to wake that poll; the wait status comes from waitpid. EndAll signals the
 * whole set and repeats the wait until the set is empty.
 */
#include "host/running_children.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/monotonic_clock.h"

namespace keepsafe {

namespace {

int PidFdOf(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    static_cast<void>(pid);
    return -1;
#endif
}

// How long a wait sleeps between looks at the children when there are no pidfds to wake it.
constexpr int LookMilliseconds = 10;

}  // namespace

RunningChildren::~RunningChildren() {
    if (!children_.empty())
        EndAll(SIGTERM);
}

void RunningChildren::Add(pid_t pid) {
    children_.push_back({pid, PidFdOf(pid)});
}

std::vector<pid_t> RunningChildren::Pids() const {
    std::vector<pid_t> pids;
    for (const Child& child : children_) pids.push_back(child.pid);
    return pids;
}

std::vector<std::pair<pid_t, int>> RunningChildren::Reap() {
    std::vector<std::pair<pid_t, int>> ended;
    for (std::size_t i = 0; i < children_.size();) {
        int status = 0;
        pid_t got = ::waitpid(children_[i].pid, &status, WNOHANG);
        while (got < 0 && errno == EINTR) got = ::waitpid(children_[i].pid, &status, WNOHANG);
        if (got == 0) {
            ++i;
            continue;
        }
        // Reaped, or lost (ECHILD: someone ignored SIGCHLD): either way it runs no more.
        ended.emplace_back(children_[i].pid, got == children_[i].pid ? status : 0);
        if (children_[i].pidfd >= 0)
            ::close(children_[i].pidfd);
        // The next child moves into place i, so i stays where it is.
        children_.erase(children_.begin() + static_cast<long>(i));
    }
    return ended;
}

std::vector<std::pair<pid_t, int>> RunningChildren::WaitForEnds(int wakeFd, int timeoutMs) {
    std::vector<std::pair<pid_t, int>> ended = Reap();
    if (!ended.empty())
        return ended;
    std::vector<pollfd> watch;
    bool allWatched = true;
    for (const Child& child : children_) {
        // poll passes over a negative descriptor, so a child without a pidfd can stand in the
        // list.
        watch.push_back({child.pidfd, POLLIN, 0});
        allWatched = allWatched && child.pidfd >= 0;
    }
    if (wakeFd >= 0)
        watch.push_back({wakeFd, POLLIN, 0});
    // With one child unwatched, a timeout of 500 becomes 10, and the result may be empty long
    // before the caller's time is up.
    const int wait = allWatched ? timeoutMs : std::min(timeoutMs, LookMilliseconds);
    // A failed poll returns at once; without this sleep a caller's loop would spin.
    if (::poll(watch.data(), watch.size(), wait) < 0 && errno != EINTR)
        ::usleep(LookMilliseconds * 1000);
    return Reap();
}

std::vector<std::pair<pid_t, int>> RunningChildren::EndAll(int signal, double graceSeconds) {
    std::vector<std::pair<pid_t, int>> ended;
    for (const Child& child : children_) ::kill(child.pid, signal);
    const double deadline = MonotonicSecondsNow() + graceSeconds;
    bool killed = false;
    while (!children_.empty()) {
        // SIGKILL goes out once; after it the loop goes on without a time limit until each child
        // is reaped.
        if (!killed && MonotonicSecondsNow() >= deadline) {
            for (const Child& child : children_) ::kill(child.pid, SIGKILL);
            killed = true;
        }
        for (const auto& each : WaitForEnds(-1, LookMilliseconds)) ended.push_back(each);
    }
    return ended;
}

}  // namespace keepsafe
