/*
 * Sets a live file aside and brings it back. KeepFile tries a hard link first and falls back to
 * making a second file of the same kind; PutBackFile renames the kept name over the live one and
 * lets ApplyState restore mode, owner and times. A hard link shares its contents with the live
 * file, so it preserves the old ones only while the live name is replaced and not written into.
 */
#include "transaction/keep.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/host_files.h"
#include "host/write_all.h"

namespace keepsafe {

namespace {

// A copy of a regular file, written beside its final name and renamed to it once whole.
Outcome CopyRegular(const HostPath& live, const HostPath& kept, const struct stat& st) {
    // The kept name appears only by the rename at the end, so a copy broken off leaves just the
    // ".part" file. A ".part" already there makes the O_EXCL open below fail.
    const HostPath partial(kept.Str() + ".part");
    const int in = ::open(live.CStr(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return SystemFailure(errno);
    const int out = ::open(partial.CStr(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return SystemFailure(error);
    }
    std::vector<char> buffer(256 * 1024);
    bool good = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            good = got == 0;
            break;
        }
        if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(got))) {
            good = false;
            break;
        }
    }
    int error = good ? 0 : errno;
    // The owner is set before the mode because a change of owner can clear the set-user-ID and
    // set-group-ID bits. Without root the copy stays with the running user.
    if (good && ::geteuid() == 0 && ::fchown(out, st.st_uid, st.st_gid) != 0)
        error = errno;
    // The times are set after the last write, which would change them, and the contents are
    // flushed before the rename gives them the kept name.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (error == 0 &&
        (::fchmod(out, st.st_mode & 07777) != 0 || ::futimens(out, times) != 0 || ::fsync(out) != 0))
        error = errno;
    ::close(in);
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(partial.CStr(), kept.CStr()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(partial.CStr());
        return SystemFailure(error == 0 ? EIO : error);
    }
    return Succeeded();
}

Outcome CopyLink(const HostPath& live, const HostPath& kept, const struct stat& st) {
    // readlink adds no terminator, so the buffer has one byte more than it is asked to fill.
    char target[PATH_MAX + 1];
    const ssize_t length = ::readlink(live.CStr(), target, PATH_MAX);
    if (length < 0)
        return SystemFailure(errno);
    target[length] = '\0';
    if (::symlink(target, kept.CStr()) != 0)
        return SystemFailure(errno);
    if (::geteuid() == 0 && ::lchown(kept.CStr(), st.st_uid, st.st_gid) != 0)
        return SystemFailure(errno);
    return Succeeded();
}

}  // namespace

// mkdir fails on a name already taken, and the parent's flush brings the new folder's name to the
// disk.
Outcome MakeKeptFolder(const HostPath& folder) {
    if (::mkdir(folder.CStr(), 0700) != 0)
        return SystemFailure(errno);
    return FlushDirectory(folder.Parent());
}

Outcome KeepFile(const HostPath& live, const HostPath& kept, bool& copied) {
    copied = false;
    // With flags 0 a symbolic link is itself linked, not the file it points to.
    if (::linkat(AT_FDCWD, live.CStr(), AT_FDCWD, kept.CStr(), 0) == 0)
        return Succeeded();
    const int error = errno;
    // These errors mean that a link is refused here, as EXDEV does across file systems, and a copy
    // may still work. Others, such as EEXIST for a kept name already taken, are final.
    if (error != EPERM && error != EXDEV && error != EMLINK && error != ENOTSUP && error != EACCES)
        return SystemFailure(error);
    struct stat st {};
    if (::lstat(live.CStr(), &st) != 0)
        return SystemFailure(errno);
    // Set before the copy is tried, so it means something only when the call succeeds.
    copied = true;
    if (S_ISLNK(st.st_mode))
        return CopyLink(live, kept, st);
    // A FIFO is made anew and not opened. The umask may narrow its mode here, but ApplyState sets
    // the recorded one when it is put back.
    if (S_ISFIFO(st.st_mode)) {
        if (::mkfifo(kept.CStr(), st.st_mode & 07777) != 0)
            return SystemFailure(errno);
        return Succeeded();
    }
    if (!S_ISREG(st.st_mode))
        return Failure{"it is neither a file nor a link, and its file system takes no second link to it"};
    return CopyRegular(live, kept, st);
}

Outcome ApplyState(const HostPath& path, const FileState& state) {
    struct stat st {};
    if (::lstat(path.CStr(), &st) != 0)
        return SystemFailure(errno);
    // A refused change of owner is an error only for root; another user goes on to the mode and
    // times.
    if ((st.st_uid != state.owner || st.st_gid != state.group) &&
        ::lchown(path.CStr(), state.owner, state.group) != 0 && ::geteuid() == 0)
        return SystemFailure(errno);
    // Links are skipped because fchmodat with flags 0 would follow them and change the target. The
    // mask drops the file type bits: 0100644 is compared as 0644.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & 07777) != (state.mode & 07777) &&
        ::fchmodat(AT_FDCWD, path.CStr(), state.mode & 07777, 0) != 0)
        return SystemFailure(errno);
    const struct timespec times[2] = {state.accessed, state.modified};
    if (::utimensat(AT_FDCWD, path.CStr(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return SystemFailure(errno);
    return Succeeded();
}

Outcome PutBackFile(const KeptEntry& entry, bool& didSomething) {
    const HostPath kept(entry.kept), live(entry.live);
    struct stat st {};
    // didSomething is left as it was here and is nowhere set to false, so one flag can gather the
    // result of several calls.
    if (::lstat(kept.CStr(), &st) != 0)
        return errno == ENOENT ? Succeeded() : SystemFailure(errno);
    // A directory standing in the file's place (made there since) would refuse the rename.
    struct stat there {};
    // rmdir takes only an empty directory; one with anything in it stops the call while the kept
    // file is still in place.
    if (::lstat(live.CStr(), &there) == 0 && S_ISDIR(there.st_mode) && ::rmdir(live.CStr()) != 0)
        return SystemFailure(errno);
    // The rename replaces the live file in one move and needs both names on one file system. If
    // both are still links to the same file, it succeeds and leaves both names standing.
    if (::rename(kept.CStr(), live.CStr()) != 0)
        return SystemFailure(errno);
    didSomething = true;
    return ApplyState(live, entry.state);
}

}  // namespace keepsafe
