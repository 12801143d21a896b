#pragma once
// What this machine can give a run that works side by side: the cores this process may run on,
// and the memory the system says it can hand out without swapping.
#include <cstdint>

namespace keepsafe {

// The CPUs of this process's affinity mask (else std::thread::hardware_concurrency); at least 1.
unsigned UsableCores();
// MemAvailable of /proc/meminfo in bytes; 0 when it cannot be read.
std::uint64_t AvailableMemoryBytes();

}  // namespace keepsafe
