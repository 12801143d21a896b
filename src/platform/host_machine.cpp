#include "platform/host_machine.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "host/monotonic_clock.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define KEEPSAFE_HAS_CYCLE_COUNTER 1
#endif

namespace keepsafe {

namespace {

constexpr std::uint8_t DosInterrupt = 0x21;
constexpr std::uint8_t BiosSystemInterrupt = 0x15;
// Long enough for a figure to the megahertz, short enough not to be noticed among the page's
// pauses; the counter keeps running while the process sleeps.
constexpr long MeasuringNanoseconds = 150000000;

std::uint8_t High(std::uint16_t word) {
    return static_cast<std::uint8_t>(word >> 8);
}

void SleepNanoseconds(long nanoseconds) {
    timespec left{0, nanoseconds};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

std::string KernelRelease() {
    utsname name{};
    if (::uname(&name) != 0)
        return "";
    return name.release;
}

std::uint64_t TotalMemoryBytes() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        return 0;
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

}  // namespace

std::uint16_t DosVersionWordForKernel(const std::string& release) {
    // "major.minor[.patch][-suffix]"; both numbers must be there.
    std::size_t at = 0;
    const auto number = [&](unsigned& value) {
        const std::size_t first = at;
        value = 0;
        for (; at < release.size() && release[at] >= '0' && release[at] <= '9'; ++at)
            value = std::min(value * 10 + static_cast<unsigned>(release[at] - '0'), 255u);
        return at > first;
    };
    unsigned major = 0, minor = 0;
    if (!number(major) || at >= release.size() || release[at++] != '.' || !number(minor))
        return 0;
    return static_cast<std::uint16_t>(minor << 8 | major);
}

std::uint16_t ExtendedMemoryKbFor(std::uint64_t totalBytes) {
    const std::uint64_t kilobytes = totalBytes / 1024;
    if (kilobytes <= 1024)
        return 0;
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(kilobytes - 1024, 65535));
}

std::uint16_t MhzFromCycles(std::uint64_t cycles, std::uint64_t nanoseconds) {
    if (nanoseconds == 0)
        return 0;
    // Cycles per microsecond; in long double so that no count of a sane span can overflow.
    const long double mhz =
        static_cast<long double>(cycles) * 1000.0L / static_cast<long double>(nanoseconds);
    if (mhz >= 65535.0L)
        return 65535;
    return static_cast<std::uint16_t>(mhz + 0.5L);
}

Registers HostMachine::Interrupt(std::uint8_t number, const Registers& in) {
    Registers out = in;
    const std::uint8_t function = High(in.ax);
    if (number == DosInterrupt && function == 0x30) {
        out.ax = DosVersionWordForKernel(KernelRelease());
        out.bx = 0;
        out.cx = 0;
    } else if (number == DosInterrupt && in.ax == 0x352F) {
        out.es = 0;  // no multiplex interrupt: nothing resident to ask
        out.bx = 0;
    } else if (number == DosInterrupt && function == 0x2B) {
        out.ax = static_cast<std::uint16_t>((in.ax & 0xFF00) | 0xFF);  // the date is refused
    } else if (number == BiosSystemInterrupt && function == 0x88) {
        out.ax = ExtendedMemoryKbFor(TotalMemoryBytes());
        out.carry = false;
    } else if (number == 0x2F) {
        out = Registers{};  // nothing installed answers
    }
    return out;
}

Registers HostMachine::CallXms(FarPointer, const Registers&) {
    return Registers{};  // there is no XMS driver to call
}

std::uint16_t HostMachine::ProcessorMhz() {
#ifdef KEEPSAFE_HAS_CYCLE_COUNTER
    const std::uint64_t startTime = MonotonicNanoseconds();
    const std::uint64_t startCycles = __rdtsc();
    SleepNanoseconds(MeasuringNanoseconds);
    const std::uint64_t endCycles = __rdtsc();
    const std::uint64_t endTime = MonotonicNanoseconds();
    return MhzFromCycles(endCycles - startCycles, endTime - startTime);
#else
    // No counter that runs at the processor's own clock can be read here.
    return 0;
#endif
}

}  // namespace keepsafe
