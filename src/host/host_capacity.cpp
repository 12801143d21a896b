/*
 * Asks Linux how many cores and how much memory a run may use, with a plain fallback value when
 * the system gives no answer.
 */
#include "host/host_capacity.h"

#include <sched.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace keepsafe {

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    // The standard lets this return 0 when the number is unknown, hence the floor of 1.
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

std::uint64_t AvailableMemoryBytes() {
    std::FILE* info = std::fopen("/proc/meminfo", "re");
    if (info == nullptr)
        return 0;
    char line[256];
    std::uint64_t bytes = 0;
    while (std::fgets(line, sizeof line, info) != nullptr) {
        unsigned long long kilobytes = 0;
        // Gives 1 only on the line with this label: 2048 kB there becomes 2097152 bytes.
        if (std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1) {
            bytes = static_cast<std::uint64_t>(kilobytes) * 1024;
            break;
        }
    }
    std::fclose(info);
    return bytes;
}

}  // namespace keepsafe
