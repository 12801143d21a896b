#include "restore/restore_room.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <set>

#include "archive/archive_file.h"
#include "archive/zip_directory.h"
#include "host/case_free_names.h"
#include "host/directory_reader.h"

namespace keepsafe {

namespace {

constexpr std::uint64_t StatBlock = 512;  // the unit of st_blocks

std::uint64_t Blocks(std::uint64_t bytes, std::uint64_t blockSize) {
    return (bytes + blockSize - 1) / blockSize * blockSize;
}

// What a member finds in its place.
struct Place {
    enum class Kind { Nothing, RegularFile, Directory, Other };
    Kind kind = Kind::Nothing;
    std::uint64_t links = 0;      // of a regular file
    std::uint64_t allocated = 0;  // the bytes of the blocks it holds
};

// The entries of the target looked up by name, exactly first and else (regular files only, as the
// PKUNZIP equivalent takes them) without regard to case; the target is read whole only when a
// member is not there under its own name.
class TargetEntries {
  public:
    explicit TargetEntries(const HostPath& target) : reader_(target), names_(target) {}

    Place Look(const std::string& name) {
        Place place;
        if (!reader_.IsOpen())
            return place;
        struct stat st {};
        if (::fstatat(reader_.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            place.kind = S_ISREG(st.st_mode)   ? Place::Kind::RegularFile
                         : S_ISDIR(st.st_mode) ? Place::Kind::Directory
                                               : Place::Kind::Other;
        } else {
            const std::optional<std::string> there = names_.Find(name);
            if (!there || ::fstatat(reader_.Fd(), there->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(st.st_mode))
                return place;
            place.kind = Place::Kind::RegularFile;
        }
        if (place.kind == Place::Kind::RegularFile) {
            place.links = static_cast<std::uint64_t>(st.st_nlink);
            place.allocated = static_cast<std::uint64_t>(st.st_blocks) * StatBlock;
        }
        return place;
    }

    bool Exists(const std::string& name) {
        struct stat st {};
        return reader_.IsOpen() && ::fstatat(reader_.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

  private:
    DirectoryReader reader_;
    CaseFreeNames names_;
};

}  // namespace

Landing LandingOf(const HostPath& archive, const HostPath& target, std::uint64_t blockSize) {
    Landing landing;
    ArchiveFile file(archive);
    TargetEntries there(target);
    std::uint64_t needed = 0, freed = 0;
    std::set<std::string> directoriesMade;
    const Result<ZipDirectory> walked = ForEachZipEntry(file, [&](ZipEntry&& entry) {
        if (entry.IsDirectory()) {
            // unzip makes every directory on the entry's way that is not there.
            landing.landsOnSomething.push_back(false);
            for (std::size_t slash = entry.name.find('/'); slash != std::string::npos;
                 slash = entry.name.find('/', slash + 1)) {
                const std::string way = entry.name.substr(0, slash);
                if (!way.empty() && !there.Exists(way) && directoriesMade.insert(way).second) {
                    needed += blockSize;
                    ++landing.needed.inodes;
                }
            }
            return;
        }
        const Place place = there.Look(entry.name);
        landing.landsOnSomething.push_back(place.kind != Place::Kind::Nothing);
        if (place.kind == Place::Kind::Directory && landing.onADirectory.empty())
            landing.onADirectory = entry.name;
        needed += Blocks(entry.size, blockSize);
        // unzip removes what is there and makes the member anew: the inode comes back only when no
        // other link holds it, and so do the blocks.
        if (place.kind == Place::Kind::Nothing || (place.kind == Place::Kind::RegularFile && place.links > 1))
            ++landing.needed.inodes;
        if (place.kind == Place::Kind::RegularFile && place.links == 1)
            freed += place.allocated;
    });
    if (!walked)
        return Landing{};
    landing.read = true;
    landing.needed.bytes = needed > freed ? needed - freed : 0;
    return landing;
}

}  // namespace keepsafe
