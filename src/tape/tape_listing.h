#pragma once
// A tape file read through, each member judged as it comes (tape_judge.h), nothing handed on; as
// root, the members whose recorded owner or group exist here kept for giving them back after tar
// has extracted the tape.
#include <optional>
#include <string>
#include <vector>

#include "host/host_path.h"
#include "tape/tape_device.h"
#include "tape/tar_reader.h"

namespace keepsafe {

struct TapeListing {
    std::optional<std::string> refused;  // why the tape may not be restored, or the failure to read it
    std::vector<TapeMember> owned;
};
// The tape read against the tree it goes into and the six BBS directories.
TapeListing ListTape(const HostPath& tape, const HostPath& tree,
                     const std::vector<HostPath>& configured = {});

// Whether a member's recorded owner or group exist here, to be given back (as root only).
bool OwnerToGiveBack(const TapeMember& member);

// Each member's recorded owner and group, where they exist here, given to its name beneath
// directory with no link followed on the way: a link the tape made, or one that stands in the
// tree, never passes an owner to what it leads to.
void GiveOwnersBack(const HostPath& directory, const std::vector<TapeMember>& owned);

}  // namespace keepsafe
