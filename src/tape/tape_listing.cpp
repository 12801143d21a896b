/*
 * Reads a tape through for its verdict alone, and later puts recorded owners back. ListTape runs
 * the same judged reading as a restore, with empty hooks, and returns the members the judge kept;
 * once tar has extracted, GiveOwnersBack walks such a list and looks each id up again on this
 * host.
 */
#include "tape/tape_listing.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>

#include "host/host_files.h"
#include "tape/tape_stream.h"

namespace keepsafe {

namespace {

constexpr std::uint64_t NoId = 0xFFFFFFFFu;  // (uid_t)-1: "leave it as it is"

bool UserExists(std::uint64_t uid) {
    // The bound comes before the cast: 4294967296 would be cut to 0 and taken for root.
    return uid < NoId && ::getpwuid(static_cast<uid_t>(uid)) != nullptr;
}

bool GroupExists(std::uint64_t gid) {
    return gid < NoId && ::getgrgid(static_cast<gid_t>(gid)) != nullptr;
}

}  // namespace

TapeListing ListTape(const HostPath& tape, const HostPath& tree, const std::vector<HostPath>& configured) {
    TapeListing listing;
    const int fd = ::open(tape.CStr(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const Failure why = SystemFailure(errno);
        listing.refused = why.error == ENOENT
                              ? "there is no tape file \"" + tape.Str() + "\" (" + why.reason + ")"
                              : "it cannot be opened (" + why.reason + ")";
        return listing;
    }
    TapeJudge judge(tree, configured);
    listing.refused = ReadJudged(fd, judge, TapeReadHooks{}).refused;
    ::close(fd);
    listing.owned = std::move(judge.owned);
    return listing;
}

bool OwnerToGiveBack(const TapeMember& member) {
    return ::geteuid() == 0 && (UserExists(member.uid) || GroupExists(member.gid));
}

void GiveOwnersBack(const HostPath& directory, const std::vector<TapeMember>& owned) {
    for (const TapeMember& member : owned) {
        // An id unknown here becomes -1, which chown leaves unchanged, so a known group is still
        // given where the user is missing.
        const uid_t uid = UserExists(member.uid) ? static_cast<uid_t>(member.uid) : static_cast<uid_t>(-1);
        const gid_t gid = GroupExists(member.gid) ? static_cast<gid_t>(member.gid) : static_cast<gid_t>(-1);
        static_cast<void>(ChangeOwnerBeneath(directory, member.name, uid, gid));
    }
}

}  // namespace keepsafe
