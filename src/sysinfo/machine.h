#pragma once
// The machine beneath the program, as the SYSTEMINFO probes ask it: software interrupts and the
// XMS driver's entry point answer with registers, and the processor probes answer with codes.
#include <cstdint>

namespace keepsafe {

struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, es = 0;
    bool carry = false;
};

struct FarPointer {
    std::uint16_t segment = 0, offset = 0;
};

// The XMS driver's entry point: null at start, written each time the driver is found, never
// cleared.
struct XmsState {
    FarPointer entry;
};

class Machine {
  public:
    virtual ~Machine() = default;
    virtual Registers Interrupt(std::uint8_t number, const Registers& in) = 0;  // INT 21h, 15h, 2Fh
    virtual Registers CallXms(FarPointer entry, const Registers& in) = 0;
    virtual int ProcessorType() = 0;           // class code 0-4 (5 for an 80486 where told apart)
    virtual int CoprocessorType() = 0;         // 0-3
    virtual std::uint16_t ProcessorMhz() = 0;  // whole megahertz, 0 for no figure

    // Kept with the machine whose driver it points into; the XMS probes write and read it.
    XmsState xms;
};

}  // namespace keepsafe
