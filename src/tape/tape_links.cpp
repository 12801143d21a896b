#include "tape/tape_links.h"

#include <sys/stat.h>

namespace keepsafe {

namespace {

std::string Joined(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : "/") + part;
    return joined;
}

enum class Standing { Nothing, Link, Directory, Other };

// What stands in the tree at relative now, the last name itself (lstat).
Standing WhatStands(const HostPath& tree, const std::string& relative) {
    struct stat st {};
    if (::lstat(tree.Child(relative).CStr(), &st) != 0)
        return Standing::Nothing;
    if (S_ISLNK(st.st_mode))
        return Standing::Link;
    return S_ISDIR(st.st_mode) ? Standing::Directory : Standing::Other;
}

bool IsLink(const TapeShape& shape, const HostPath& tree, const std::string& relative) {
    return shape.links.count(relative) != 0 || WhatStands(tree, relative) == Standing::Link;
}

bool IsDirectory(const TapeShape& shape, const HostPath& tree, const std::string& relative) {
    return shape.directories.count(relative) != 0 || WhatStands(tree, relative) == Standing::Directory;
}

// The target walked as the kernel walks it, from the directory the link stands in, the tree's top
// the start. A ".." goes up one directory only where what it leaves is a directory (on the disk, or
// one the tape makes) reached through no link: that is the one ".." whose place is known now and
// stays so, since no tape may put a link where a directory stands. Past a link, or from a name that
// is nothing yet (a later tape could make it a link), a ".." is taken as leading off.
bool TargetStaysInside(const TapeShape& shape, const HostPath& tree, const std::string& name,
                       const std::string& target) {
    if (target.empty() || target[0] == '/')
        return false;
    std::vector<std::string> place = NameComponents(name);
    if (place.empty())
        return false;
    place.pop_back();  // the link itself
    std::vector<std::string> walked;
    bool throughLink = false;
    const auto down = [&](const std::string& part) {
        walked.push_back(part);
        throughLink = throughLink || IsLink(shape, tree, Joined(walked));
    };
    for (const std::string& part : place) down(part);
    for (const std::string& part : NameComponents(target)) {
        if (part != "..") {
            down(part);
            continue;
        }
        if (throughLink || walked.empty() || !IsDirectory(shape, tree, Joined(walked)))
            return false;
        walked.pop_back();
    }
    return true;
}

}  // namespace

std::vector<std::string> NameComponents(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

std::string JoinedComponents(const std::string& name) {
    return Joined(NameComponents(name));
}

bool NameStaysInside(const std::string& name) {
    if (name.empty() || name[0] == '/')
        return false;
    for (const std::string& part : NameComponents(name)) {
        if (part == "..")
            return false;
    }
    return true;
}

void AddToShape(TapeShape& shape, MemberKind kind, const std::string& name, const std::string& target) {
    const std::vector<std::string> parts = NameComponents(name);
    std::string way;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        way += (i == 0 ? "" : "/") + parts[i];
        shape.directories.insert(way);
    }
    const std::string whole = Joined(parts);
    if (kind == MemberKind::Directory)
        shape.directories.insert(whole);
    if (kind == MemberKind::SymbolicLink) {
        shape.links.insert(whole);
        shape.symbolic.emplace_back(whole, target);
    }
    if (kind == MemberKind::HardLink)
        shape.hard.emplace_back(whole, Joined(NameComponents(target)));
}

std::optional<TapeProblem> LinkLeadsOff(const TapeShape& shape, const HostPath& tree, MemberKind kind,
                                        const std::string& name, const std::string& target) {
    if (kind == MemberKind::SymbolicLink) {
        if (!TargetStaysInside(shape, tree, name, target))
            return TapeProblem{
                TapeProblemKind::SymbolicLinkLeadingOff,
                "it holds a symbolic link leading off the tree, " + Quoted(name) + " -> " + Quoted(target)};
        // A link put where a directory or a file stands would change where a ".." of a link already
        // there leads, which was judged with a directory (or nothing that could lead) in that place.
        const Standing there = WhatStands(tree, name);
        if (there == Standing::Directory || there == Standing::Other)
            return TapeProblem{TapeProblemKind::LinkOverTheTree,
                               "it holds a symbolic link to stand where the tree has a " +
                                   std::string(there == Standing::Directory ? "directory" : "file") + ", " +
                                   Quoted(name) + " -> " + Quoted(target)};
    }
    // A hard link to a symbolic link is a second symbolic link with the same target, taken from
    // another directory.
    if (kind == MemberKind::HardLink &&
        (shape.links.count(target) != 0 || WhatStands(tree, target) == Standing::Link))
        return TapeProblem{
            TapeProblemKind::HardLinkToSymbolicLink,
            "it holds a hard link to a symbolic link, " + Quoted(name) + " to " + Quoted(target)};
    return std::nullopt;
}

std::optional<TapeProblem> LinksLeadingOff(const TapeShape& shape, const HostPath& tree) {
    for (const auto& [name, target] : shape.symbolic) {
        if (auto problem = LinkLeadsOff(shape, tree, MemberKind::SymbolicLink, name, target))
            return problem;
    }
    for (const auto& [name, target] : shape.hard) {
        if (auto problem = LinkLeadsOff(shape, tree, MemberKind::HardLink, name, target))
            return problem;
    }
    return std::nullopt;
}

std::optional<std::string> WhyLinksLeadOff(const TapeShape& shape, const HostPath& tree) {
    std::optional<TapeProblem> problem = LinksLeadingOff(shape, tree);
    if (!problem)
        return std::nullopt;
    return std::move(problem->words);
}

}  // namespace keepsafe
