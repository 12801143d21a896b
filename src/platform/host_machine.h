#pragma once
// This Linux machine as the SYSTEMINFO probes see it: the kernel release stands for the DOS
// version, the memory above the first megabyte for the BIOS's extended memory, and no SHARE,
// 4DOS, DESQview, Windows or XMS driver is found. The processor is a 32-bit-or-later x86 class
// with built-in floating point; its speed comes from its own cycle counter.
#include <cstdint>
#include <string>

#include "sysinfo/machine.h"

namespace keepsafe {

class HostMachine : public Machine {
  public:
    Registers Interrupt(std::uint8_t number, const Registers& in) override;
    Registers CallXms(FarPointer entry, const Registers& in) override;
    int ProcessorType() override { return 4; }    // 80386 or any later processor
    int CoprocessorType() override { return 3; }  // 80387 or a built-in floating-point unit
    std::uint16_t ProcessorMhz() override;
};

// The answer of DOS function 30h for a kernel release such as "6.8.0-45-generic": AL the
// kernel's major number, AH its minor, each kept within a byte; 0 for a release not understood.
std::uint16_t DosVersionWordForKernel(const std::string& release);
// Kilobytes above 1 MB for a machine with totalBytes of memory, within 16 bits.
std::uint16_t ExtendedMemoryKbFor(std::uint64_t totalBytes);
// Whole megahertz, halves upwards, for cycles counted over nanoseconds; 0 without a span;
// at most 65535.
std::uint16_t MhzFromCycles(std::uint64_t cycles, std::uint64_t nanoseconds);

}  // namespace keepsafe
