#include "restore/restore_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "archive/archive_check.h"
#include "archive/zip_directory.h"
#include "dos/kernel/dos_failure.h"
#include "host/case_free_names.h"
#include "host/directory_reader.h"
#include "host/host_files.h"

namespace keepsafe {

namespace {

std::uint64_t Blocks(std::uint64_t bytes, std::uint64_t blockSize) {
    return (bytes + blockSize - 1) / blockSize * blockSize;
}

// The files of the target looked up by name, exactly first and else without regard to case, as a
// member lands on them; the target is read whole only when a member is not there under its own name.
class TargetFiles {
  public:
    explicit TargetFiles(const HostPath& target) : reader_(target), names_(target) {}

    // The length of the file a member of this name lands on; 0 when there is none.
    std::uint64_t SizeOf(const std::string& member) {
        if (!reader_.IsOpen())
            return 0;
        struct stat st {};
        if (::fstatat(reader_.Fd(), member.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const std::optional<std::string> there = names_.Find(member);
            if (!there || ::fstatat(reader_.Fd(), there->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return 0;
        }
        return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    }

  private:
    DirectoryReader reader_;
    CaseFreeNames names_;
};

bool IsArj(const HostPath& archive) {
    ArchiveFile file(archive);
    std::string start;
    return file.IsOpen() && file.ReadAt(0, 2, start) && static_cast<unsigned char>(start[0]) == 0x60 &&
           static_cast<unsigned char>(start[1]) == 0xEA;
}

}  // namespace

std::uint64_t RoomNeeded(const HostPath& archive, const HostPath& target, std::uint64_t blockSize) {
    ArchiveFile file(archive);
    TargetFiles there(target);
    std::uint64_t needed = 0, freed = 0;
    const Result<ZipDirectory> walked = ForEachZipEntry(file, [&](ZipEntry&& entry) {
        if (entry.IsDirectory())
            return;
        needed += Blocks(entry.size, blockSize);
        freed += Blocks(there.SizeOf(entry.name), blockSize);
    });
    if (!walked)
        return 0;
    return needed > freed ? needed - freed : 0;
}

StepCheck CheckBeforeWriting(const HostPath& archive, const HostPath& target) {
    StepCheck check;
    if (!PathExists(archive))
        return check;
    const std::string named = archive.Shown();
    if (IsArj(archive)) {
        check.outcome = StepCheck::Outcome::NoArchives;
        check.problem = FailureText("Not restored", named,
                                    "it is an ARJ archive; the restore menu restores ZIP backups (-M1) only: "
                                    "restore an ARJ backup by hand with arj, as the README shows");
        return check;
    }
    ArchiveCheck test;
    test.archive = archive;
    test.format = ArchiveFormat::Zip;
    test.everyMemberReadHere = true;
    const ArchiveVerdict verdict = CheckArchive(test);
    if (!verdict.Sound()) {
        check.outcome = StepCheck::Outcome::NoArchives;
        check.problem = FailureText("Not restored", named, VerdictWords(verdict));
        return check;
    }
    // The room on the target's disk, or on the disk of the directory it will be made in.
    struct statvfs disk {};
    HostPath where = target;
    while (::statvfs(where.CStr(), &disk) != 0 && where.Str() != "/") where = where.Parent();
    const std::uint64_t blockSize = disk.f_frsize > 0 ? disk.f_frsize : 4096;
    const std::uint64_t free = static_cast<std::uint64_t>(disk.f_bavail) * blockSize;
    const std::uint64_t needed = RoomNeeded(archive, target, blockSize);
    if (needed > free) {
        check.outcome = StepCheck::Outcome::DiskFull;
        check.problem =
            FailureText("Not restored", named,
                        "its files need " + std::to_string(needed) + " bytes more on the disk of " +
                            target.Shown() + ", which has " + std::to_string(free) + " free");
    }
    return check;
}

}  // namespace keepsafe
