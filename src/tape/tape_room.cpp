#include "tape/tape_room.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "tape/tape_links.h"

namespace keepsafe {

namespace {

std::int64_t InBlocks(std::uint64_t size, std::uint64_t block) {
    return static_cast<std::int64_t>((size + block - 1) / block * block);
}

std::string DirectoryOf(const std::string& landing) {
    const std::size_t slash = landing.rfind('/');
    return slash == std::string::npos ? std::string() : landing.substr(0, slash);
}

}  // namespace

TapeRoom::Disk* TapeRoom::DiskOf(const std::string& landing) {
    const std::string directory = DirectoryOf(landing);
    const auto known = deviceOf_.find(directory);
    if (known != deviceOf_.end())
        return &disks_[known->second];
    // The nearest directory that is there: what the member lands on once tar has made the rest.
    std::string there = directory;
    struct stat st {};
    for (;;) {
        const HostPath place = there.empty() ? tree_ : tree_.Child(there);
        if (::stat(place.CStr(), &st) == 0 && S_ISDIR(st.st_mode))
            break;
        if (there.empty())
            return nullptr;
        there = DirectoryOf(there);
    }
    const HostPath place = there.empty() ? tree_ : tree_.Child(there);
    deviceOf_[directory] = st.st_dev;
    const auto found = disks_.find(st.st_dev);
    if (found != disks_.end())
        return &found->second;
    struct statvfs fs {};
    if (::statvfs(place.CStr(), &fs) != 0)
        return nullptr;  // a file system that does not say: tar's own failure tells, if it comes
    Disk& disk = disks_[st.st_dev];
    disk.shown = place;
    disk.block = fs.f_frsize > 0 ? fs.f_frsize : 4096;
    disk.freeBytes = static_cast<std::uint64_t>(fs.f_bavail) * disk.block;
    // A file system that keeps no count of inodes (some report none at all) is not held to one.
    disk.freeInodes = fs.f_files == 0 ? UINT64_MAX : static_cast<std::uint64_t>(fs.f_favail);
    return &disk;
}

std::optional<TapeProblem> TapeRoom::Add(const TapeMember& member, const std::string& landing) {
    const std::string name = JoinedComponents(landing);
    if (name.empty() || member.kind == MemberKind::HardLink)
        return std::nullopt;  // the tree itself; a second name for a file taken already
    Disk* disk = DiskOf(name);
    if (disk == nullptr)
        return std::nullopt;
    struct stat st {};
    const bool standing = ::lstat(tree_.Child(name).CStr(), &st) == 0;
    if (member.kind == MemberKind::File) {
        // A file replaced frees nothing: the restore keeps it until the whole tape is read back.
        disk->bytes += InBlocks(member.size, disk->block);
        disk->inodes += 1;
    } else if (!standing) {
        disk->inodes += 1;
        if (member.kind == MemberKind::Directory)
            disk->bytes += static_cast<std::int64_t>(disk->block);
    }
    const bool bytesShort = disk->bytes > 0 && static_cast<std::uint64_t>(disk->bytes) > disk->freeBytes;
    const bool inodesShort = disk->inodes > 0 && static_cast<std::uint64_t>(disk->inodes) > disk->freeInodes;
    if (!bytesShort && !inodesShort)
        return std::nullopt;
    return TapeProblem{
        TapeProblemKind::NoRoom,
        "it needs more room than " + disk->shown.Str() + " has free: " +
            (bytesShort
                 ? std::to_string(disk->bytes) + " bytes, " + std::to_string(disk->freeBytes) + " free"
                 : std::to_string(disk->inodes) + " inodes, " + std::to_string(disk->freeInodes) + " free") +
            ", by \"" + name + "\""};
}

}  // namespace keepsafe
