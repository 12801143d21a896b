#pragma once
// One verdict on each member of a tape against the tree it will land in: none, or the typed
// problem that refuses the whole tape. A member alone is judged as it is read (what no BBS tree
// holds, a name leading off); its links as it comes, against what the tape made before it and the
// tree (tape_judge.h, tape_links.h). The setuid, setgid and world-write bits refuse nothing: the
// extraction takes them away.
#include <optional>
#include <string>

#include "host/host_path.h"
#include "tape/tape_links.h"
#include "tape/tape_problem.h"
#include "tape/tar_reader.h"

namespace keepsafe {

// The part tar cuts from the front of a name (or a hard link's target) before it writes: a leading
// '/', or everything up to the last ".." and the slashes after it. Empty for a name tar takes whole.
std::string TarsCutPrefix(const std::string& name);

// The member alone; each member judged is added to shape for the links' verdict.
std::optional<TapeProblem> JudgeMember(const TapeMember& member, TapeShape& shape);

// The name a member lands under: its "./" taken off the front.
std::string LandingName(const std::string& name);

}  // namespace keepsafe
