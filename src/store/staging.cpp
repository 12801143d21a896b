#include "store/staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "dos/kernel/dos_failure.h"
#include "dos/kernel/host_errors.h"
#include "host/host_files.h"
#include "host/write_all.h"

namespace keepsafe {

namespace {

// A failed operation on the archive, named by its final name: the sysop never gave the name it
// has for now. The operation's DOS name and the reason stay those of the failure.
[[noreturn]] void Fail(const Failure& failure, const HostPath& path, const std::string& named) {
    throw DosFailure(FailureText(FileFailureName(failure.error, path.Str()), named, failure.reason));
}

void Check(const HostPath& archive, const ArchiveCheck& demand, const std::string& named) {
    ArchiveCheck check = demand;
    check.archive = archive;
    const ArchiveVerdict verdict = CheckArchive(check);
    if (!verdict.Sound())
        throw DosFailure(FailureText("Archive check failed", named, VerdictWords(verdict)));
}

// The descriptor is closed however the copy ends.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

std::string TemporaryArchiveName(const std::string& finalName) {
    if (finalName.empty())
        return "$";
    std::string name = finalName;
    name.back() = '$';
    return name;
}

HostPath TemporaryArchivePath(const HostPath& final) {
    return HostPath(TemporaryArchiveName(final.Str()), TemporaryArchiveName(final.Shown()));
}

HostPath ClearTemporaryArchive(const HostPath& final) {
    const HostPath staged = TemporaryArchivePath(final);
    if (PathExists(staged)) {
        if (const Outcome removed = RemoveFile(staged); !removed)
            throw DosFailure(
                FailureText(FileFailureName(removed.Error(), staged.Str()), final.Shown(), removed.Reason()));
    }
    return staged;
}

Outcome CopyInBlocks(int from, int to, std::uint64_t length) {
    std::vector<char> buffer(CopyBlockSize);
    std::uint64_t position = 0;
    while (position < length) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - position));
        std::size_t got = 0;
        while (got < want) {
            const ssize_t n =
                ::pread(from, buffer.data() + got, want - got, static_cast<off_t>(position + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return SystemFailure(errno);
            if (n == 0)
                return Failure{"the archive ended before its length", EIO};
            got += static_cast<std::size_t>(n);
        }
        if (::lseek(to, static_cast<off_t>(position), SEEK_SET) < 0 || !WriteAll(to, buffer.data(), got))
            return SystemFailure(errno);
        position += got;
    }
    return Succeeded();
}

namespace {

// The size of the archive an archiver left at source; a DosFailure when it left none, something
// that is no file, or an empty file.
std::uint64_t MadeSize(const HostPath& source, const std::string& named) {
    struct stat made {};
    if (::lstat(source.CStr(), &made) != 0)
        throw DosFailure(FailureText("Archive not made", named, "the archiver left no archive"));
    if (!S_ISREG(made.st_mode))
        throw DosFailure(
            FailureText("Archive not made", named, "the archiver left something that is no file"));
    if (made.st_size == 0)
        throw DosFailure(FailureText("Archive not made", named, "the archiver left an empty file"));
    return static_cast<std::uint64_t>(made.st_size);
}

// The archive, tested where it was made, renamed to place and place's directory flushed; false
// when the rename is refused across mounts (EXDEV), for the caller to copy instead.
bool RenamedInto(const HostPath& source, const HostPath& place, const std::string& named) {
    const HostPath directory = place.Parent();
    const Outcome renamed = RenameFile(source, place);
    if (renamed) {
        if (const Outcome flushed = FlushDirectory(directory); !flushed) {
            static_cast<void>(RenameFile(place, source));
            Fail(flushed.Why(), directory, named);
        }
        return true;
    }
    // One file system seen through two mounts (a bind mount): the rename is refused, the copy is not.
    if (renamed.Error() != EXDEV)
        Fail(renamed.Why(), place, named);
    return false;
}

// The archive copied to place (a new file, its owner's alone, never through a link), flushed,
// tested there, and only then deleted at its source.
void CopyCheckedInto(const HostPath& source, const HostPath& place, const ArchiveCheck& demand,
                     const std::string& named, std::uint64_t size) {
    const HostPath directory = place.Parent();
    OpenFile from, to;
    from.fd = ::open(source.CStr(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (from.fd < 0)
        Fail(SystemFailure(errno), source, named);
    to.fd = ::open(place.CStr(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (to.fd < 0)
        Fail(SystemFailure(errno), place, named);
    try {
        if (const Outcome copied = CopyInBlocks(from.fd, to.fd, size); !copied)
            Fail(copied.Why(), place, named);
        if (::fsync(to.fd) != 0)
            Fail(SystemFailure(errno), place, named);
        ::close(to.fd);
        to.fd = -1;
        Check(place, demand, named);
        if (const Outcome flushed = FlushDirectory(directory); !flushed)
            Fail(flushed.Why(), directory, named);
    } catch (const DosFailure&) {
        static_cast<void>(RemoveFile(place));
        throw;
    }
    // Only once the copy stands tested does the archive at its source go.
    if (const Outcome removed = RemoveFile(source); !removed)
        Fail(removed.Why(), source, named);
}

}  // namespace

void PlaceCheckedArchive(const HostPath& source, const HostPath& place, const ArchiveCheck& demand,
                         const std::string& named) {
    const std::uint64_t size = MadeSize(source, named);
    if (OnOneFileSystem(source, place.Parent())) {
        // The archive itself goes into place: flushed where it was made, tested there, then renamed.
        if (const Result<std::uint64_t> flushed = FlushPrivately(source); !flushed)
            Fail(flushed.Why(), source, named);
        Check(source, demand, named);
        if (RenamedInto(source, place, named))
            return;
    }
    CopyCheckedInto(source, place, demand, named, size);
}

bool CheckArchiveWhereMade(const HostPath& source, const HostPath& place, const ArchiveCheck& demand,
                           const std::string& named) {
    MadeSize(source, named);
    if (!OnOneFileSystem(source, place.Parent()))
        return false;
    if (const Result<std::uint64_t> flushed = FlushPrivately(source); !flushed)
        Fail(flushed.Why(), source, named);
    Check(source, demand, named);
    return true;
}

void PlaceArchiveCheckedWhereMade(const HostPath& source, const HostPath& place, const ArchiveCheck& demand,
                                  const std::string& named) {
    const std::uint64_t size = MadeSize(source, named);
    if (!RenamedInto(source, place, named))
        CopyCheckedInto(source, place, demand, named, size);
}

}  // namespace keepsafe
