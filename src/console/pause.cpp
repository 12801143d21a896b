#include "console/pause.h"

#include <algorithm>
#include <cmath>

namespace keepsafe {

namespace {

constexpr float SecondsPerDay = 86400.0f;
constexpr double SleepSlice = 0.05;     // between two readings of the clock
constexpr double ShortestSleep = 0.01;  // the clock counts hundredths
constexpr double Slack = 1.0;           // beyond this the wait ends whatever the clock says

}  // namespace

float PauseDeadline(float start, float seconds, bool wholeSecondDeadline) {
    const float deadline = start + seconds;
    // nearbyint in the default rounding mode: to the nearest, a half to the even neighbour.
    return wholeSecondDeadline ? std::nearbyint(deadline) : deadline;
}

void PauseSeconds(DosServices& dos, float seconds, bool wholeSecondDeadline) {
    const float start = dos.SecondsSinceMidnight();
    const float deadline = PauseDeadline(start, seconds, wholeSecondDeadline);
    const double began = dos.MonotonicSeconds();
    for (;;) {
        float reading = dos.SecondsSinceMidnight();
        // Past midnight the clock starts again from 0: such a reading counts as the next day's.
        if (reading < start - SecondsPerDay / 2)
            reading += SecondsPerDay;
        if (reading > deadline)
            return;
        // A clock set back, or any other surprise, cannot hold the wait for ever.
        if (dos.MonotonicSeconds() - began > static_cast<double>(seconds) + Slack)
            return;
        const double remaining = static_cast<double>(deadline - reading);
        dos.Sleep(std::clamp(remaining, ShortestSleep, SleepSlice));
    }
}

}  // namespace keepsafe
