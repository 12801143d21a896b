#include "tape/tape_judge.h"

#include <sys/stat.h>

#include <algorithm>

#include "host/ascii_case.h"
#include "tape/tape_listing.h"
#include "tape/tape_verdict.h"

namespace keepsafe {

namespace {

// A tape of a drive restored into one of its directories: a directory at the tape's top lands under
// the directory of its own name ("RG" into C:\RG gives C:\RG\RG), and no file of the tree is put back.
std::optional<TapeProblem> Nests(const TapeJudge& judge, const TapeMember& member) {
    const std::vector<std::string> parts = NameComponents(member.name);
    const std::string own = judge.tree.Name();
    // The first name of a member is a directory at the top, but for a file or a link at the top.
    const bool topDirectory = parts.size() > 1 || (parts.size() == 1 && member.kind == MemberKind::Directory);
    if (!topDirectory || own.empty() || !SameIgnoringCase(parts[0], own))
        return std::nullopt;
    return TapeProblem{TapeProblemKind::NestsTheTree,
                       "the tape's directory " + parts[0] +
                           " is the destination's own name: it would land in " + own + "\\" + parts[0] +
                           ", not in place; restore the tape into the directory it was taped from (keepsafe "
                           "-RESTORE restores into the drive's root)"};
}

std::optional<TapeProblem> ThroughALiveLink(const TapeJudge& judge, const std::string& name, bool itself) {
    const std::string link = LiveLinkOnTheWay(judge, name, itself);
    if (link.empty())
        return std::nullopt;
    return TapeProblem{TapeProblemKind::ThroughALiveLink, "it holds " + Quoted(name) +
                                                              ", whose way passes the symbolic link " +
                                                              Quoted(link) + " standing in the tree"};
}

}  // namespace

std::string LiveLinkOnTheWay(const TapeJudge& judge, const std::string& name, bool itself) {
    const std::vector<std::string> parts = NameComponents(name);
    std::string way;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i + 1 == parts.size() && !itself)
            break;
        way += (way.empty() ? "" : "/") + parts[i];
        if (judge.shape.links.count(way) != 0)
            continue;  // a link the tape made, judged to stay in the tree
        const HostPath host = judge.tree.Child(way);
        struct stat st {};
        if (::lstat(host.CStr(), &st) != 0)
            break;  // nothing there yet: tar makes the rest
        if (S_ISLNK(st.st_mode) &&
            std::find(judge.configured.begin(), judge.configured.end(), host) == judge.configured.end())
            return way;
    }
    return "";
}

std::optional<TapeProblem> JudgeAsItComes(TapeJudge& judge, const TapeMember& member) {
    // The member alone, then added to the shape: its links are judged with the member itself known.
    if (std::optional<TapeProblem> alone = JudgeMember(member, judge.shape))
        return alone;
    const std::string landing = LandingName(member.name);
    const std::string name = JoinedComponents(landing);
    std::optional<TapeProblem> problem;
    problem = Nests(judge, member);
    if (!problem)
        problem = ThroughALiveLink(judge, name, member.kind == MemberKind::Directory);
    if (!problem && member.kind == MemberKind::HardLink)
        problem = ThroughALiveLink(judge, JoinedComponents(member.linkTarget), false);
    if (!problem) {
        const std::string target =
            member.kind == MemberKind::HardLink ? JoinedComponents(member.linkTarget) : member.linkTarget;
        problem = LinkLeadsOff(judge.shape, judge.tree, member.kind, name, target);
    }
    // Where an earlier member made a directory, a link judged with that directory in its place
    // would lead elsewhere.
    if (!problem && member.kind == MemberKind::SymbolicLink && judge.shape.directories.count(name) != 0)
        problem = TapeProblem{TapeProblemKind::LinkOverTheTree,
                              "it holds a symbolic link to stand where the tape made a directory, " +
                                  Quoted(name) + " -> " + Quoted(member.linkTarget)};
    if (!problem)
        problem = judge.room.Add(member, name);
    if (problem)
        return problem;
    if (member.kind != MemberKind::HardLink && OwnerToGiveBack(member)) {
        judge.owned.push_back(member);
        judge.owned.back().name = landing;
    }
    return std::nullopt;
}

}  // namespace keepsafe
