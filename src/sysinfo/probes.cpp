/*
 * Asks the machine for system software and memory figures by loading AX with a function number and
 * decoding the registers that come back. Probes that use interrupt 2Fh first ask DOS whether it
 * has a vector. The XMS probes go further: FindXmsDriver must store the driver's entry point
 * before CallXms can use it. Where the thing asked for is not found, the answer is zeros.
 */
#include "sysinfo/probes.h"

namespace keepsafe {

namespace {

constexpr std::uint8_t DosInterrupt = 0x21;
constexpr std::uint8_t BiosSystemInterrupt = 0x15;
constexpr std::uint8_t MultiplexInterrupt = 0x2F;

std::uint8_t Low(std::uint16_t word) {
    return static_cast<std::uint8_t>(word & 0xFF);
}
std::uint8_t High(std::uint16_t word) {
    return static_cast<std::uint8_t>(word >> 8);
}

Registers WithAx(std::uint16_t ax) {
    Registers in;
    in.ax = ax;
    return in;
}

Registers AskDosVersion(Machine& machine) {
    return machine.Interrupt(DosInterrupt, WithAx(0x3000));
}

}  // namespace

bool MultiplexAvailable(Machine& machine) {
    const Registers vector = machine.Interrupt(DosInterrupt, WithAx(0x352F));
    // The handler's address comes back in ES:BX; only 0000:0000 means none, so either half being
    // nonzero is enough.
    return vector.es != 0 || vector.bx != 0;
}

int ShareLoaded(Machine& machine) {
    // SHARE answers its installation check only from DOS 4 on.
    if (Low(AskDosVersion(machine).ax) <= 3)
        return 0;
    if (!MultiplexAvailable(machine))
        return 0;
    const Registers out = machine.Interrupt(MultiplexInterrupt, WithAx(0x1000));
    // A resident SHARE answers FFh in AL, which has bit 7 set.
    return (Low(out.ax) & 0x80) != 0 ? -1 : 0;
}

VersionPair DosVersion(Machine& machine) {
    const Registers out = AskDosVersion(machine);
    if (Low(out.ax) == 0)
        return {1, 0};  // DOS 1 answers with a major version of 0
    // The major version is in AL and the minor in AH: AX=1606h gives 6 and 22.
    return {Low(out.ax), High(out.ax)};
}

VersionPair FourDosVersion(Machine& machine) {
    if (!MultiplexAvailable(machine))
        return {};
    Registers in = WithAx(0xD44D);
    in.bx = 0;
    const Registers out = machine.Interrupt(MultiplexInterrupt, in);
    // 4DOS signs its answer with 44DDh; without that, BX holds no version.
    if (out.ax != 0x44DD)
        return {};
    return {Low(out.bx), High(out.bx)};
}

VersionPair DesqViewVersion(Machine& machine) {
    // A set-date call with a date DOS refuses ("DESQ"): DOS says FFh, DESQview answers instead.
    Registers in = WithAx(0x2B01);
    in.cx = 0x4445;
    in.dx = 0x5351;
    const Registers out = machine.Interrupt(DosInterrupt, in);
    if (Low(out.ax) == 0xFF)
        return {};
    if (out.bx == 0x0002)
        return {2, 0};  // version 2.00 comes with its bytes exchanged
    // The major version is in BH here, the reverse of the DOS order: BX=021Ah gives 2 and 26.
    return {High(out.bx), Low(out.bx)};
}

VersionPair WindowsVersion(Machine& machine) {
    if (!MultiplexAvailable(machine))
        return {};
    const Registers out = machine.Interrupt(MultiplexInterrupt, WithAx(0x1600));
    switch (Low(out.ax)) {
        case 0x00:
        case 0x80:
            return {};  // not in enhanced mode
        case 0x01:
        case 0xFF:
            return {2, 0};  // Windows/386 2.x
        default:
            return {Low(out.ax), High(out.ax)};
    }
}

std::uint16_t BiosExtendedMemoryKb(Machine& machine) {
    const Registers out = machine.Interrupt(BiosSystemInterrupt, WithAx(0x8800));
    // Carry marks a failed call, and AX then holds no size.
    return out.carry ? 0 : out.ax;
}

bool FindXmsDriver(Machine& machine, XmsState& state) {
    if (!MultiplexAvailable(machine))
        return false;
    if (Low(machine.Interrupt(MultiplexInterrupt, WithAx(0x4300)).ax) != 0x80)
        return false;
    const Registers out = machine.Interrupt(MultiplexInterrupt, WithAx(0x4310));
    if (out.ax == 0)
        return false;
    // Stored only after both answers pass, so a failed search leaves an earlier entry point in
    // place.
    state.entry = FarPointer{out.es, out.bx};
    return true;
}

VersionPair XmsVersion(Machine& machine, XmsState& state) {
    if (!FindXmsDriver(machine, state))
        return {};
    const Registers out = machine.CallXms(state.entry, WithAx(0x0000));
    // AH holds the major version: AX=0300h gives 3 and 0.
    return {High(out.ax), Low(out.ax)};
}

XmsFree XmsFreeMemory(Machine& machine, XmsState& state) {
    if (!FindXmsDriver(machine, state))
        return {};
    // AX returns the largest free block and DX the total; a count of FFFFh becomes 65535, not -1.
    const Registers out = machine.CallXms(state.entry, WithAx(0x0800));
    // Kilobyte counts of 16 bits, widened without a sign; the error code in BL is not examined.
    return {static_cast<std::int32_t>(out.ax), static_cast<std::int32_t>(out.dx)};
}

VersionPair XmsVersion(Machine& machine) {
    return XmsVersion(machine, machine.xms);
}
XmsFree XmsFreeMemory(Machine& machine) {
    return XmsFreeMemory(machine, machine.xms);
}

}  // namespace keepsafe
