#pragma once
// The verdict on each member of a tape as it streams past, against the tree it lands in: the member
// alone (tape_verdict.h), the directories at the tape's top against the destination's own name, the links
// it makes against what is known of the tape so far and the tree as it stands, the way its name
// takes through the tree, and the room it needs. A member judged is one tar may be given.
#include <optional>
#include <string>
#include <vector>

#include "host/host_path.h"
#include "tape/tape_links.h"
#include "tape/tape_problem.h"
#include "tape/tape_room.h"
#include "tape/tar_reader.h"

namespace keepsafe {

struct TapeJudge {
    TapeJudge(HostPath into, std::vector<HostPath> sixDirectories)
        : tree(std::move(into)), configured(std::move(sixDirectories)), room(tree) {}
    HostPath tree;
    // The sysop's own directories: links to other disks they may be, and a name may pass through them.
    std::vector<HostPath> configured;
    TapeShape shape{};
    TapeRoom room;
    // As root, the members whose recorded owner or group exist here, to be given them back after tar.
    std::vector<TapeMember> owned{};
};

// The member judged as it comes; a member that passes is added to what is known of the tape.
std::optional<TapeProblem> JudgeAsItComes(TapeJudge& judge, const TapeMember& member);

// The link standing in tree on the way of name (the directories above it, and for a directory the
// name itself), but for the configured ones and those the tape itself made; empty for none.
std::string LiveLinkOnTheWay(const TapeJudge& judge, const std::string& name, bool itself);

}  // namespace keepsafe
