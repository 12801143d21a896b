/*
 * Turns the members recorded for one archive into a reason to refuse it, or nothing.
 * UntrustedMember puts the members through MemberProblem in turn and stops at the first reason
 * found; NotWritable asks the file system about the directories the step would write in. Neither
 * changes the disk, and CheckTheWholeSet calls them in that order for a step before the
 * transaction begins.
 */
#include "restore/restore_trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/case_free_names.h"
#include "host/result.h"
#include "transaction/journal.h"

namespace keepsafe {

bool NameLeadsOff(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return true;
    std::size_t start = 0;
    // One trailing slash is dropped so that "docs/" is judged as "docs"; "docs//" still leaves an
    // empty last part and is refused.
    const std::string whole = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    for (;;) {
        const std::size_t slash = whole.find('/', start);
        const std::string part =
            whole.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return true;
        if (slash == std::string::npos)
            return false;
        start = slash + 1;
    }
}

namespace {

std::string MemberProblem(const SetStep& step, const Member& member) {
    if (member.link)
        return "it holds a symbolic link, " + member.name;
    if (member.directory)
        return "it holds a directory entry, " + member.name + ", and a backup holds files only";
    if (NameLeadsOff(member.name))
        return "the name of its member " + member.name + " leads off the directory it is restored into";
    // Only the first component matters here, since both reserved names stand at the top of the
    // tree: "logs/a.txt" is compared as "logs". Letter case is ignored, so another spelling cannot
    // slip past.
    const std::string first = member.name.substr(0, member.name.find('/'));
    if (SameButForCase(first, KeptFolderName))
        return member.name + " bears the name of the folder the restore keeps the live files in";
    if (SameButForCase(first, RestoreJournalName))
        return member.name + " bears the name of the restore's journal";
    if (!member.wayBlocked.empty())
        return member.name + " cannot land in " + step.target.Shown() + ": " + member.wayBlocked;
    // unzip cannot remove a directory to put a file in its place (it would say the disk is full).
    if (!member.there.empty() && S_ISDIR(member.landing.mode))
        return member.name + " cannot land in " + step.target.Shown() +
               ": a directory of that name stands there";
    return "";
}

}  // namespace

std::optional<std::string> UntrustedMember(const SetStep& step) {
    for (const Member& member : step.members) {
        const std::string problem = MemberProblem(step, member);
        if (!problem.empty())
            return problem;
    }
    return std::nullopt;
}

std::optional<std::string> NotWritable(const SetStep& step) {
    // The target itself, or the directory it will be made in; and each directory on a member's way.
    const HostPath where = step.targetMissing.empty() ? step.target : HostPath(step.targetMissing).Parent();
    // With the target missing, the directories below it do not exist yet, so this one place is all
    // that is asked.
    std::vector<HostPath> places{where};
    if (step.targetMissing.empty())
        for (const Member& member : step.members) {
            // For "a/b/c.txt" this adds "a/b" under the target; a name without a slash lands in
            // the target, already listed.
            const std::size_t slash = member.name.rfind('/');
            if (slash != std::string::npos && !member.directory)
                places.push_back(step.target.Child(member.name.substr(0, slash)));
        }
    for (const HostPath& place : places) {
        struct stat st {};
        if (::lstat(place.CStr(), &st) != 0)
            continue;  // made by the restore, inside a place already asked
        // Making or replacing an entry needs both write and search permission on its directory.
        // AT_EACCESS asks for the effective user, whose rights govern the writes, not the real
        // one.
        if (::faccessat(AT_FDCWD, place.CStr(), W_OK | X_OK, AT_EACCESS) != 0)
            return "KeepSafe may not write in " + place.Shown() + " (" + SystemFailure(errno).reason + ")";
    }
    return std::nullopt;
}

}  // namespace keepsafe
