#pragma once
// The system-software and memory probes, as decoders of the machine's register answers.
#include <cstdint>

#include "sysinfo/machine.h"

namespace keepsafe {

struct VersionPair {
    int major = 0, minor = 0;
};
struct XmsFree {
    std::int32_t largestBlockKb = 0, totalKb = 0;
};

int ShareLoaded(Machine& machine);  // -1 loaded, 0 not
VersionPair DosVersion(Machine& machine);
VersionPair FourDosVersion(Machine& machine);
VersionPair DesqViewVersion(Machine& machine);
VersionPair WindowsVersion(Machine& machine);
std::uint16_t BiosExtendedMemoryKb(Machine& machine);
VersionPair XmsVersion(Machine& machine);
XmsFree XmsFreeMemory(Machine& machine);

// The multiplex interrupt 2Fh has a vector (DOS function 35h); no probe calls through a null one.
bool MultiplexAvailable(Machine& machine);
// Looks for the XMS driver and, when found, stores its entry point in `state`.
bool FindXmsDriver(Machine& machine, XmsState& state);
// The XMS probes with the entry point kept elsewhere than on the machine.
VersionPair XmsVersion(Machine& machine, XmsState& state);
XmsFree XmsFreeMemory(Machine& machine, XmsState& state);

}  // namespace keepsafe
