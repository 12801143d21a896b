/*
 * Reads the monotonic clock as one count of nanoseconds and derives seconds from it; only the
 * difference between two readings has meaning.
 */
#include "host/monotonic_clock.h"

#include <time.h>

namespace keepsafe {

std::uint64_t MonotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

double MonotonicSecondsNow() {
    return static_cast<double>(MonotonicNanoseconds()) / 1e9;
}

}  // namespace keepsafe
