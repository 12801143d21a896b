#pragma once
// What a restore trusts of an archive, in one place: the decisions that refuse an archive before a
// byte of it is written, made on what the restore read of the whole set.
#include <string>
#include <vector>

#include "host/host_path.h"
#include "restore/restore_set.h"

namespace keepsafe {

// Whether a member's name leads off the directory it is restored into: absolute, empty, with an
// empty, "." or ".." component, or a backslash (a DOS separator).
bool NameLeadsOff(const std::string& name);

// Why the step's archive must not be restored: a symbolic-link member, a directory entry, a name
// that leads off its directory, a way through a link or a file in the live tree, a member landing
// where a directory or anything but a file or link stands, a name that is the kept folder's.
// Empty when every member may land.
std::optional<std::string> UntrustedMember(const SetStep& step);

// Why the restorer may not write where the step writes (its target, or the directory it will be
// made in); empty when it may.
std::optional<std::string> NotWritable(const SetStep& step);

}  // namespace keepsafe
