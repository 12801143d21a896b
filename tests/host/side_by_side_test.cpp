#include "host/side_by_side.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace keepsafe {
namespace {

// A list shared out a run at a time: every item is taken exactly once, whatever the threads.
TEST(SideBySideTest, EveryItemOfTheListIsTakenOnceWhateverTheThreads) {
    for (const unsigned threads : {1u, 2u, 4u}) {
        std::vector<std::atomic<int>> taken(1000);
        std::atomic<std::size_t> next{0};
        WorkSideBySide(threads, [&] {
            for (std::size_t from; (from = next.fetch_add(7)) < taken.size();) {
                for (std::size_t i = from; i < std::min(from + 7, taken.size()); ++i) ++taken[i];
            }
        });
        for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i].load(), 1) << i << ", " << threads;
    }
}

// The failure of this thread's work goes on once the others have ended.
TEST(SideBySideTest, AFailureGoesOnOnceEveryThreadHasEnded) {
    std::atomic<int> ended{0};
    const std::thread::id caller = std::this_thread::get_id();
    EXPECT_THROW(WorkSideBySide(3,
                                [&] {
                                    if (std::this_thread::get_id() == caller)
                                        throw std::runtime_error("no room");
                                    ++ended;
                                }),
                 std::runtime_error);
    EXPECT_EQ(ended.load(), 2);
}

TEST(SideBySideTest, AJobIsWorthAtLeastOneThreadAndNoMoreThanItSays) {
    EXPECT_EQ(ThreadsWorth(4, 0), 1u);
    EXPECT_EQ(ThreadsWorth(4, 1), 1u);
    EXPECT_LE(ThreadsWorth(4, 100), 4u);
    EXPECT_LE(ThreadsWorth(2, 100), 2u);
}

}  // namespace
}  // namespace keepsafe
