/*
 * Checks the host machine's answers in two ways: its conversions against fixed numbers, and the
 * probes run on the real computer against what the kernel says. The conversions turn a kernel
 * release, a memory size and a cycle count into the 16-bit values a DOS program expects. A
 * counting wrapper stands between the probes and the host machine to show which calls get through.
 * Where the computer has no usable figure to compare with, the speed test is skipped.
 */
#include "platform/host_machine.h"

#include <gtest/gtest.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sysinfo/probes.h"

namespace keepsafe {
namespace {

// The major number goes into the low byte and the minor into the high byte, so 5.15 gives 0x0F05
// (15 is 0x0F). Later numbers are ignored. Without both numbers the word is 0, which the probe
// test below takes as "no version to compare".
TEST(HostMachine, KernelReleaseAsDosVersion) {
    struct {
        const char* release;
        std::uint16_t expected;
    } cases[] = {
        {"6.8.0-45-generic", 0x0806},
        {"5.15.167.4-microsoft-standard-WSL2", 0x0F05},
        {"4.19", 0x1304},
        {"6.18.44-fc-v5701", 0x1206},
        {"300.1000.1", 0xFFFF},  // each number kept within its byte
        {"6", 0},
        {"6.", 0},
        {"linux", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(DosVersionWordForKernel(c.release), c.expected) << c.release;
}

// Kilobytes left after taking off the first 1024: 16 MiB is 16384 - 1024 = 15360. Sizes below a
// megabyte must give 0 and not wrap round. 65 MiB less one kilobyte is exactly 65535, the largest
// value a 16-bit word holds, and anything larger stays there.
TEST(HostMachine, MemoryAboveTheFirstMegabyte) {
    const std::uint64_t MiB = 1024 * 1024;
    EXPECT_EQ(ExtendedMemoryKbFor(0), 0);
    EXPECT_EQ(ExtendedMemoryKbFor(MiB), 0);
    EXPECT_EQ(ExtendedMemoryKbFor(16 * MiB), 15360);
    EXPECT_EQ(ExtendedMemoryKbFor(65 * MiB - 1024), 65535);
    EXPECT_EQ(ExtendedMemoryKbFor(8192 * MiB), 65535);
}

// The second argument is in nanoseconds: 330000000 cycles in 0.1 s are 3300 MHz. No elapsed time
// gives 0 and no division. The largest cycle count would overflow 64 bits if simply multiplied by
// 1000, and must still end at the cap of 65535.
TEST(HostMachine, MegahertzFromCyclesOverTime) {
    EXPECT_EQ(MhzFromCycles(330000000, 100000000), 3300);
    EXPECT_EQ(MhzFromCycles(150, 100000), 2);  // 1.5 MHz, halves upwards
    EXPECT_EQ(MhzFromCycles(149, 100000), 1);
    EXPECT_EQ(MhzFromCycles(4770000, 1000000000), 5);
    EXPECT_EQ(MhzFromCycles(0, 150000000), 0);
    EXPECT_EQ(MhzFromCycles(123456, 0), 0);
    EXPECT_EQ(MhzFromCycles(~0ULL, 1), 65535);
    // No 236 MHz ceiling.
    EXPECT_EQ(MhzFromCycles(4200000000ULL, 1000000000), 4200);
}

// Passes every question to the host machine and counts those that reach the multiplex interrupt
// or the XMS driver.
class CountingMachine : public Machine {
  public:
    HostMachine host;
    int multiplexCalls = 0, xmsCalls = 0;
    Registers Interrupt(std::uint8_t number, const Registers& in) override {
        // Other interrupts are passed on uncounted, since the probes need them for their answers.
        multiplexCalls += number == 0x2F ? 1 : 0;
        return host.Interrupt(number, in);
    }
    Registers CallXms(FarPointer entry, const Registers& in) override {
        ++xmsCalls;
        return host.CallXms(entry, in);
    }
    int ProcessorType() override { return host.ProcessorType(); }
    int CoprocessorType() override { return host.CoprocessorType(); }
    std::uint16_t ProcessorMhz() override { return host.ProcessorMhz(); }
};

TEST(HostMachine, ProbesFindThisLinuxMachine) {
    CountingMachine machine;
    utsname name{};
    ASSERT_EQ(::uname(&name), 0);
    const std::uint16_t word = DosVersionWordForKernel(name.release);
    const VersionPair dos = DosVersion(machine);
    // A release without two numbers gives 0, and then there is nothing to hold the probe's answer
    // against.
    if (word != 0) {
        EXPECT_EQ(dos.major, word & 0xFF);
        EXPECT_EQ(dos.minor, word >> 8);
    }
    EXPECT_EQ(ShareLoaded(machine), 0);
    EXPECT_EQ(FourDosVersion(machine).major, 0);
    EXPECT_EQ(DesqViewVersion(machine).major, 0);
    EXPECT_EQ(WindowsVersion(machine).major, 0);
    EXPECT_EQ(XmsVersion(machine).major, 0);
    EXPECT_EQ(XmsFreeMemory(machine).totalKb, 0);
    // The zeros above must come without asking either interface. The counts cover only the probes
    // called so far.
    EXPECT_EQ(machine.multiplexCalls, 0);
    EXPECT_EQ(machine.xmsCalls, 0);

    struct sysinfo info {};
    ASSERT_EQ(::sysinfo(&info), 0);
    // The kernel counts memory in units of mem_unit bytes; widening before the multiplication
    // keeps the product whole where long has 32 bits.
    EXPECT_EQ(BiosExtendedMemoryKb(machine),
              ExtendedMemoryKbFor(static_cast<std::uint64_t>(info.totalram) * info.mem_unit));
    EXPECT_EQ(machine.ProcessorType(), 4);
    EXPECT_EQ(machine.CoprocessorType(), 3);
}

// The "cpu MHz" figures of /proc/cpuinfo, where the machine gives them.
std::vector<double> CpuinfoMegahertz() {
    // If the file cannot be opened the loop does not run and the list stays empty, which the
    // caller takes as a reason to skip.
    std::ifstream in("/proc/cpuinfo");
    std::vector<double> figures;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("cpu MHz", 0) != 0)
            continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream value(line.substr(colon + 1));
        double mhz = 0;
        if (value >> mhz)
            figures.push_back(mhz);
    }
    return figures;
}

TEST(HostMachine, SpeedAgreesWithTheKernelsFigure) {
#if !(defined(__x86_64__) || defined(__i386__))
    GTEST_SKIP() << "no cycle counter at the processor's clock on this architecture";
#endif
    const std::vector<double> figures = CpuinfoMegahertz();
    if (figures.empty())
        GTEST_SKIP() << "/proc/cpuinfo gives no cpu MHz";
    // These are iterators into the list, so the empty case has to be ruled out first.
    const auto [lowest, highest] = std::minmax_element(figures.begin(), figures.end());
    // A virtual machine may show nothing sensible; the figures then tell us nothing.
    if (*lowest < 100 || *highest > 10000)
        GTEST_SKIP() << "cpu MHz figures look odd";

    // cpuinfo shows the current speed of each core, which wanders with the load; the counter
    // runs at the nominal speed. Compare loosely against the range listed.
    HostMachine machine;
    const double measured = machine.ProcessorMhz();
    // With figures from 2000 to 3000, a measurement from 1500 to 3750 passes.
    EXPECT_GE(measured, 0.75 * *lowest);
    EXPECT_LE(measured, 1.25 * *highest);
}

}  // namespace
}  // namespace keepsafe
