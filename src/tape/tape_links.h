#pragma once
// Where the names and links of a tape lead once it is restored into a tree. A name must stay in the
// tree; so must every symbolic link the tape makes, as the kernel will resolve it: through the links
// the tape itself makes and those already on the disk, and for as long as later tapes only make
// links that pass the same test.
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/host_path.h"
#include "tape/tape_problem.h"
#include "tape/tar_reader.h"

namespace keepsafe {

// The names of a path, "." and empty ones left out.
std::vector<std::string> NameComponents(const std::string& name);
// Those names joined by '/' ("./RG//A/" -> "RG/A").
std::string JoinedComponents(const std::string& name);
// A name that stays inside the tree it is restored into: not absolute, no "..".
bool NameStaysInside(const std::string& name);

// What a tape makes, as its headers tell, that decides where its links lead. Names are kept as
// their components joined by '/'.
struct TapeShape {
    std::set<std::string> links;        // the names it makes symbolic links
    std::set<std::string> directories;  // the names it makes directories, its own and those on a name's way
    std::vector<std::pair<std::string, std::string>> symbolic;  // each symbolic link and its target
    std::vector<std::pair<std::string, std::string>> hard;      // each hard link and the name it links to
};
// One member of the tape: what counts is a directory, a symbolic link, a hard link.
void AddToShape(TapeShape& shape, MemberKind kind, const std::string& name, const std::string& target);

// Why one link (a symbolic link to target, or a hard link to the name target, as components joined
// by '/') would lead off tree, judged against the tape's shape so far and the tree as it stands.
std::optional<TapeProblem> LinkLeadsOff(const TapeShape& shape, const HostPath& tree, MemberKind kind,
                                        const std::string& name, const std::string& target);
// Why the tape's links would lead off tree once it is restored there; none when every one stays
// inside. WhyLinksLeadOff gives its words alone ("it holds ..."), nothing for none.
std::optional<TapeProblem> LinksLeadingOff(const TapeShape& shape, const HostPath& tree);
std::optional<std::string> WhyLinksLeadOff(const TapeShape& shape, const HostPath& tree);

}  // namespace keepsafe
