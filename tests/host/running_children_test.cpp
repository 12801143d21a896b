#include "host/running_children.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "host/host_capacity.h"

namespace keepsafe {
namespace {

// A sleep of its own; with ignoreTerm it has set SIGTERM aside (and kept it through exec) before
// this returns.
pid_t Start(const char* seconds, bool ignoreTerm = false) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (ignoreTerm)
            ::signal(SIGTERM, SIG_IGN);
        ::close(ready[0]);
        ::close(ready[1]);
        ::execl("/bin/sleep", "sleep", seconds, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    char byte = 0;
    while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    return pid;
}

bool Reaped(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

// Each child that ends is handed back once, with its own status, and leaves the set.
TEST(RunningChildren, HandsBackEachChildThatEndedWithItsStatus) {
    RunningChildren children;
    const pid_t quick = Start("0");
    const pid_t slow = Start("60");
    children.Add(quick);
    children.Add(slow);
    std::set<pid_t> ended;
    while (ended.count(quick) == 0) {
        for (const auto& [pid, status] : children.WaitForEnds(-1, 1000)) {
            EXPECT_EQ(pid, quick);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            ended.insert(pid);
        }
    }
    EXPECT_EQ(children.Pids(), std::vector<pid_t>{slow});
    const auto all = children.EndAll(SIGTERM);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(WIFSIGNALED(all[0].second) && WTERMSIG(all[0].second) == SIGTERM);
    EXPECT_TRUE(children.Empty());
    EXPECT_TRUE(Reaped(quick));
    EXPECT_TRUE(Reaped(slow));
}

// A child that will not end by the signal is killed after the grace, and waited for all the same;
// none is left when the set goes.
TEST(RunningChildren, EndsEveryChildAndLeavesNoneRunning) {
    const pid_t stubborn = Start("60", true);
    const pid_t plain = Start("60");
    {
        RunningChildren children;
        children.Add(stubborn);
        children.Add(plain);
        const auto ended = children.EndAll(SIGTERM, 0.2);
        ASSERT_EQ(ended.size(), 2u);
        for (const auto& [pid, status] : ended)
            EXPECT_EQ(WTERMSIG(status), pid == stubborn ? SIGKILL : SIGTERM);
    }
    const pid_t left = Start("60");
    {
        RunningChildren children;
        children.Add(left);
    }
    EXPECT_TRUE(Reaped(stubborn));
    EXPECT_TRUE(Reaped(plain));
    EXPECT_TRUE(Reaped(left));
}

TEST(HostCapacity, GivesCoresAndMemory) {
    EXPECT_GE(UsableCores(), 1u);
    EXPECT_GT(AvailableMemoryBytes(), 0u);
}

}  // namespace
}  // namespace keepsafe
