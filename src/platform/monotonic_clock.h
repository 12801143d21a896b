#pragma once
// The host's clock that never goes back (CLOCK_MONOTONIC), for the pieces of the real platform
// that time a pause, a tone or a probe.
#include <cstdint>

namespace keepsafe {

std::uint64_t MonotonicNanoseconds();
double MonotonicSecondsNow();

}  // namespace keepsafe
