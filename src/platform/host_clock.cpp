/*
 * Now reads the wall clock, which can be set back, so spans of time need MonotonicSeconds instead.
 */
#include "platform/host_clock.h"

#include <cerrno>
#include <ctime>

#include "host/monotonic_clock.h"

namespace keepsafe {

LocalTime HostClock::Now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    LocalTime time;
    // tm counts years from 1900 and months from 0.
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second reads as :59
    // Cut, not rounded: 999999999 ns gives 99, never 100.
    time.hundredths = static_cast<int>(now.tv_nsec / 10000000L);
    return time;
}

void HostClock::Sleep(double seconds) {
    // In this form NaN returns too.
    if (!(seconds > 0))
        return;
    timespec wait{};
    wait.tv_sec = static_cast<time_t>(seconds);
    wait.tv_nsec = static_cast<long>((seconds - static_cast<double>(wait.tv_sec)) * 1e9);
    if (wait.tv_nsec > 999999999L)
        wait.tv_nsec = 999999999L;
    // After a signal only the remainder is slept, not the whole wait again.
    timespec left{};
    while (::nanosleep(&wait, &left) != 0 && errno == EINTR) wait = left;
}

double HostClock::MonotonicSeconds() {
    return MonotonicSecondsNow();
}

}  // namespace keepsafe
