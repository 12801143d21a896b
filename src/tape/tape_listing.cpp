#include "tape/tape_listing.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>

#include "host/host_files.h"
#include "tape/tape_verdict.h"

namespace keepsafe {

namespace {

constexpr std::uint64_t NoId = 0xFFFFFFFFu;  // (uid_t)-1: "leave it as it is"

bool UserExists(std::uint64_t uid) {
    return uid < NoId && ::getpwuid(static_cast<uid_t>(uid)) != nullptr;
}

bool GroupExists(std::uint64_t gid) {
    return gid < NoId && ::getgrgid(static_cast<gid_t>(gid)) != nullptr;
}

}  // namespace

TapeListing ListTape(const HostPath& tape, const HostPath& tree) {
    TapeListing listing;
    const int fd = ::open(tape.CStr(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const Failure why = SystemFailure(errno);
        listing.refused = why.error == ENOENT
                              ? "there is no tape file \"" + tape.Str() + "\" (" + why.reason + ")"
                              : "it cannot be opened (" + why.reason + ")";
        return listing;
    }
    const bool asRoot = ::geteuid() == 0;
    TapeShape shape;
    const Outcome read = ForEachTapeMember(fd, [&](const TapeMember& member) {
        if (std::optional<TapeProblem> problem = JudgeMember(member, shape)) {
            listing.refused = std::move(problem->words);
            return false;
        }
        if (asRoot && member.kind != MemberKind::HardLink &&
            (UserExists(member.uid) || GroupExists(member.gid))) {
            listing.owned.push_back(member);
            listing.owned.back().name = LandingName(member.name);
        }
        return true;
    });
    ::close(fd);
    if (!read)
        listing.refused = read.Reason().compare(0, 3, "it ") == 0
                              ? read.Reason()
                              : "it cannot be read (" + read.Reason() + ")";
    if (listing.refused.empty()) {
        if (std::optional<TapeProblem> problem = JudgeLinks(shape, tree))
            listing.refused = std::move(problem->words);
    }
    return listing;
}

std::optional<TapeRefusal> ListTapeFromItsStart(const HostPath& tape, const HostPath& tree,
                                                TapeListing& listing) {
    for (int step = 0; step < 3; ++step) {  // wound back, read, wound back again
        std::string why = step == 1 ? (listing = ListTape(tape, tree)).refused : WhyNotWoundBack(tape);
        if (!why.empty())
            return TapeRefusal{step == 1 ? "Tape refused" : "Tape restore failed", tape.Str(),
                               std::move(why)};
    }
    return std::nullopt;
}

void GiveOwnersBack(const HostPath& directory, const std::vector<TapeMember>& owned) {
    for (const TapeMember& member : owned) {
        const uid_t uid = UserExists(member.uid) ? static_cast<uid_t>(member.uid) : static_cast<uid_t>(-1);
        const gid_t gid = GroupExists(member.gid) ? static_cast<gid_t>(member.gid) : static_cast<gid_t>(-1);
        static_cast<void>(ChangeOwnerBeneath(directory, member.name, uid, gid));
    }
}

}  // namespace keepsafe
