/*
 * Lists the members of a written tape by the name each lands under, then walks the names handed to
 * tar and returns the first reason the tape falls short. It opens readBack.tape, so it has to run
 * after tar has finished and before a temporary is renamed.
 */
#include "tape/tape_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "tape/tape_links.h"
#include "tape/tape_verdict.h"

namespace keepsafe {

namespace {

// "RG/CALLERS.LOG" under drive "C:" is shown as C:\RG\CALLERS.LOG.
std::string Shown(const TapeReadBack& readBack, const std::string& name) {
    std::string shown = readBack.drive + "\\" + name;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    return shown;
}

// The same test as in CompareTape, ties included; the two must agree on which files count as
// changed.
bool ChangedSince(const struct stat& st, const struct timespec& began) {
    return st.st_ctim.tv_sec > began.tv_sec ||
           (st.st_ctim.tv_sec == began.tv_sec && st.st_ctim.tv_nsec >= began.tv_nsec);
}

}  // namespace

std::optional<std::string> WhyNotAllOnTape(const TapeReadBack& readBack) {
    const int fd = ::open(readBack.tape.CStr(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "the tape cannot be opened to read it back (" + SystemFailure(errno).reason + ")";
    std::unordered_map<std::string, TapeMember> taped;  // by the name it lands under
    const Outcome read = ForEachTapeMember(fd, [&taped](const TapeMember& member) {
        // A later member of the same name replaces the earlier one, as it would when unpacked. The
        // lookup below builds its key with JoinedComponents too, so both sides are spelled alike.
        taped[JoinedComponents(LandingName(member.name))] = member;
        return true;
    });
    ::close(fd);
    if (!read)
        return "the tape read back cannot be read (" + read.Reason() + ")";
    // Needed apart from the loop, which passes over names that are gone: were all of them gone, an
    // empty tape would get through.
    if (taped.empty() && !readBack.entries.empty())
        return "the tape read back holds none of the " + std::to_string(readBack.entries.size()) +
               " names taped";
    for (const std::string& name : readBack.entries) {
        struct stat st {};
        if (::lstat(readBack.directory.Child(name).CStr(), &st) != 0)
            continue;  // gone while it was taped: the comparison names it
        const auto found = taped.find(JoinedComponents(name));
        if (found == taped.end())
            return "the tape read back does not hold " + Shown(readBack, name);
        // Being on the tape is asked of each name still there, but kind and size only of regular
        // files unchanged since the tape began.
        if (!S_ISREG(st.st_mode) || ChangedSince(st, readBack.began))
            continue;
        const TapeMember& member = found->second;
        if (member.kind != MemberKind::File || member.size != static_cast<std::uint64_t>(st.st_size))
            return "the tape read back holds " + Shown(readBack, name) +
                   (member.kind != MemberKind::File ? " as no file"
                                                    : " with " + std::to_string(member.size) +
                                                          " bytes, not " + std::to_string(st.st_size));
    }
    return std::nullopt;
}

}  // namespace keepsafe
