// The clock wait: its deadline rules, its end at the first reading past the deadline, and its
// end across midnight.
#include "console/pause.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/test_support.h"

namespace keepsafe {
namespace {

// The fake clock, noting every reading of the time.
struct ReadingClock : test::FakeClock {
    std::vector<float> readings;
    // Taking a reading does not move the time by itself, so the list holds just what the wait saw,
    // in seconds since midnight.
    LocalTime Now() override {
        readings.push_back(SecondsSinceMidnightOf(now));
        return now;
    }
};

// Splits a second of the day into clock fields: 86399 gives 23:59:59. The value must stay below
// 86400, or the hour would come out as 24.
LocalTime AtSeconds(int whole, int hundredths) {
    LocalTime t{2024, 3, 7, 0, 0, 0, 0};
    t.hour = whole / 3600;
    t.minute = whole / 60 % 60;
    t.second = whole % 60;
    t.hundredths = hundredths;
    return t;
}

// A fresh set for each case, so readings do not mix. The services come last because they are built
// from the members above them.
struct PauseRig {
    test::TempDir dir;
    ReadingClock clock;
    test::ScriptedKeyboard keyboard;
    test::RecordingSpeaker speaker;
    test::FakeDiskSpace disk;
    NullTerminal terminal;
    Console console{terminal};
    Environment environment = ProcessEnvironment();
    DosServices dos{
        DosHost{clock, keyboard, speaker, disk, console, console, environment}, "", dir.path(), {}};
};

TEST(PauseDeadline, PlainAndRoundedHalfToEven) {
    const struct {
        float start, seconds;
        bool whole;
        float deadline;
    } cases[] = {
        {100.0f, 1.0f, false, 101.0f}, {100.4f, 2.0f, true, 102.0f}, {100.6f, 2.0f, true, 103.0f},
        {100.5f, 2.0f, true, 102.0f},  {101.5f, 2.0f, true, 104.0f}, {100.4f, 2.0f, false, 102.4f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(PauseDeadline(c.start, c.seconds, c.whole), c.deadline)
            << c.start << " + " << c.seconds << (c.whole ? " whole" : "");
    }
}

TEST(PauseSeconds, EndsAtTheFirstReadingAboveTheDeadline) {
    const struct {
        int whole, hundredths;
        float seconds;
        bool wholeSecond;
        float deadline;
    } cases[] = {
        {100, 0, 1.0f, false, 101.0f},
        {100, 40, 2.0f, true, 102.0f},
        {100, 60, 2.0f, true, 103.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deadline);
        PauseRig rig;
        rig.clock.now = AtSeconds(c.whole, c.hundredths);
        const double began = rig.clock.monotonic;
        PauseSeconds(rig.dos, c.seconds, c.wholeSecond);
        const std::vector<float>& readings = rig.clock.readings;
        ASSERT_GE(readings.size(), 2u);
        EXPECT_GT(readings.back(), c.deadline);
        // The clock counts hundredths, so the first reading past 102 may be 102.01; the extra
        // thousandth allows for float rounding.
        EXPECT_LE(readings.back(), c.deadline + 0.011f);
        for (std::size_t i = 0; i + 1 < readings.size(); ++i) EXPECT_LE(readings[i], c.deadline);
        // A reading equal to the deadline keeps the wait going.
        EXPECT_FLOAT_EQ(readings[readings.size() - 2], c.deadline);
        // It sleeps between readings rather than spinning.
        EXPECT_LT(readings.size(), 200u);
        // Rounding changes the real wait: two seconds from 100.60 last until 103, which is 2.4
        // seconds, while from 100.40 they take only 1.6.
        EXPECT_NEAR(rig.clock.monotonic - began, c.deadline - (c.whole + c.hundredths / 100.0), 0.02);
    }
}

// From 86399.5 a one-second wait has its deadline at 86400.5, which no reading can pass, as the
// count falls back to zero at midnight. Comparing readings with the deadline alone would never
// end.
TEST(PauseSeconds, EndsAboutOnTimeAcrossMidnight) {
    const struct {
        int whole, hundredths;
        float seconds;
        bool wholeSecond;
    } cases[] = {
        {86399, 50, 1.0f, false},
        {86399, 0, 4.0f, false},
        {86398, 80, 2.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.whole + c.hundredths / 100.0);
        PauseRig rig;
        rig.clock.now = AtSeconds(c.whole, c.hundredths);
        const double began = rig.clock.monotonic;
        PauseSeconds(rig.dos, c.seconds, c.wholeSecond);
        // Measured on the monotonic count, because the time of day starts over during the wait.
        const double waited = rig.clock.monotonic - began;
        // The margin leaves room for the half second that rounding can add or take: 86398.8 counts
        // as 86399, so two seconds become 2.2.
        EXPECT_GT(waited, c.seconds - 0.6);
        EXPECT_LT(waited, c.seconds + 0.6);
        EXPECT_LT(rig.clock.now.hour, 1);  // the clock went past midnight
    }
}

}  // namespace
}  // namespace keepsafe
