#pragma once
// The host's clock that never goes back (CLOCK_MONOTONIC): for the real platform's pauses, tones and
// probes, and for the time limits of the programs KeepSafe runs.
#include <cstdint>

namespace keepsafe {

std::uint64_t MonotonicNanoseconds();
double MonotonicSecondsNow();

}  // namespace keepsafe
