#pragma once
// A tape read through once before it is restored: each member judged as its header is read, its
// links judged once the whole tape is read; as root, the members whose recorded owner or group
// exist here kept for giving them back after tar has extracted the tape.
#include <string>
#include <vector>

#include "host/host_path.h"
#include "tape/tape_device.h"
#include "tape/tar_reader.h"

namespace keepsafe {

struct TapeListing {
    std::string refused;  // why the tape may not be restored, or the failure to read it; empty: it may
    std::vector<TapeMember> owned;
};
// The tape (a file, or a drive wound back to its start) read against the tree it goes into.
TapeListing ListTape(const HostPath& tape, const HostPath& tree);

// A drive wound back, the tape listed into listing, the drive wound back again, so that the tape
// tar extracts is the tape listed; the refusal of the first step that fails.
std::optional<TapeRefusal> ListTapeFromItsStart(const HostPath& tape, const HostPath& tree,
                                                TapeListing& listing);

// Each member's recorded owner and group, where they exist here, given to its name beneath
// directory with no link followed on the way: a link the tape made, or one that stands in the
// tree, never passes an owner to what it leads to.
void GiveOwnersBack(const HostPath& directory, const std::vector<TapeMember>& owned);

}  // namespace keepsafe
