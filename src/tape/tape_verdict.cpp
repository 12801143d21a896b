/*
 * Judges one tape member from its header alone, before anything of it is written. The name, and a
 * hard link's target, are first tried against what tar would cut, then the kind is judged, then
 * whether the name stays inside the tree; the first problem found is the one reported. A member
 * that passes is added to the caller's shape, which carries what the links' verdict needs from one
 * member to the next.
 */
#include "tape/tape_verdict.h"

namespace keepsafe {

namespace {

// A name tar would cut, in the words tar itself gives as it reads such a tape.
std::optional<TapeProblem> CutByTar(const std::string& name, const char* what) {
    const std::string prefix = TarsCutPrefix(name);
    if (prefix.empty())
        return std::nullopt;
    return TapeProblem{
        TapeProblemKind::NameLeadingOff,
        "it holds names leading off the tree (tar: Removing leading `" + prefix + "' from " + what + ")"};
}

}  // namespace

std::string TarsCutPrefix(const std::string& name) {
    // For "a/../b" the ".." at 2 sets cut to 4, and the slash after it makes the result "a/../".
    // "/etc" has no "..", so cut stays 0 and the slash loop alone gives "/". A name such as "..a"
    // is no parent step and is left whole.
    std::size_t cut = 0;
    for (std::size_t at = 0; at < name.size();) {
        if (name.compare(at, 2, "..") == 0 && (at + 2 == name.size() || name[at + 2] == '/'))
            cut = at + 2;
        const std::size_t slash = name.find('/', at);
        at = slash == std::string::npos ? name.size() : slash + 1;
    }
    while (cut < name.size() && name[cut] == '/') ++cut;
    return name.substr(0, cut);
}

std::string LandingName(const std::string& name) {
    // Repeated, so "././a" lands as "a"; a bare "./" becomes the empty name.
    std::string landing = name;
    while (landing.compare(0, 2, "./") == 0) landing.erase(0, 2);
    return landing;
}

std::optional<TapeProblem> JudgeMember(const TapeMember& member, TapeShape& shape) {
    if (std::optional<TapeProblem> cut = CutByTar(member.name, "member names"))
        return cut;
    // A hard link's target is a name in the archive, which tar cuts as it does member names. A
    // symbolic link's target is not tried here.
    if (member.kind == MemberKind::HardLink) {
        if (std::optional<TapeProblem> cut = CutByTar(member.linkTarget, "hard link targets"))
            return cut;
    }
    const std::string name = LandingName(member.name);
    switch (member.kind) {
        case MemberKind::File:
        case MemberKind::Directory:
        case MemberKind::SymbolicLink:  // where it leads is judged once the whole tape is read
            break;
        case MemberKind::HardLink:
            if (!NameStaysInside(member.linkTarget))
                return TapeProblem{TapeProblemKind::HardLinkLeadingOff,
                                   "it holds a hard link leading off the tree, " + Quoted(name) + " to " +
                                       Quoted(member.linkTarget)};
            break;
        case MemberKind::CharacterDevice:
        case MemberKind::BlockDevice:
            return TapeProblem{TapeProblemKind::DeviceNode, "it holds a device node, " + Quoted(name)};
        case MemberKind::Fifo:
            return TapeProblem{TapeProblemKind::Fifo, "it holds a FIFO, " + Quoted(name)};
        case MemberKind::Socket:
            return TapeProblem{TapeProblemKind::Socket, "it holds a socket, " + Quoted(name)};
        case MemberKind::Other:
            return TapeProblem{TapeProblemKind::NoFileDirectoryOrLink,
                               "it holds " + Quoted(name) + ", which is no file, directory or link"};
    }
    if (!NameStaysInside(name))
        return TapeProblem{TapeProblemKind::NameLeadingOff,
                           "it holds a name leading off the tree, " + Quoted(name)};
    // Reached by accepted members alone, so a refused one leaves no trace in shape.
    AddToShape(shape, member.kind, name, member.linkTarget);
    return std::nullopt;
}

}  // namespace keepsafe
