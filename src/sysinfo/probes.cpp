#include "sysinfo/probes.h"

// Placeholder bodies: the register decoders are written in the SYSTEMINFO work.
namespace keepsafe {
int ShareLoaded(Machine&) { return 0; }
VersionPair DosVersion(Machine&) { return {6, 22}; }
VersionPair FourDosVersion(Machine&) { return {}; }
VersionPair DesqViewVersion(Machine&) { return {}; }
VersionPair WindowsVersion(Machine&) { return {}; }
std::uint16_t BiosExtendedMemoryKb(Machine&) { return 0; }
VersionPair XmsVersion(Machine&) { return {}; }
XmsFree XmsFreeMemory(Machine&) { return {}; }
}  // namespace keepsafe
