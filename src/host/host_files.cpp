/*
 * Small questions and changes on host files, each a thin layer over system calls. The questions
 * answer false when a path cannot be looked at, while the changes hand errno back in an Outcome or
 * Result. Whether a link is followed differs from one function to the next: stat looks at what it
 * leads to, lstat at the link itself.
 */
#include "host/host_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/write_all.h"

namespace keepsafe {

bool IsDirectory(const HostPath& path) {
    struct stat st {};
    return ::stat(path.Empty() ? "/" : path.CStr(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const HostPath& path) {
    struct stat st {};
    return ::stat(path.CStr(), &st) == 0 && S_ISREG(st.st_mode);
}

// A link that leads nowhere still counts as existing, since lstat does not follow it.
bool PathExists(const HostPath& path) {
    struct stat st {};
    return ::lstat(path.CStr(), &st) == 0;
}

bool SameFile(const HostPath& a, const HostPath& b) {
    struct stat first {
    }, second{};
    if (::stat(a.CStr(), &first) != 0 || ::stat(b.CStr(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// True only when output is redirected to a regular file and path leads to that same file, by
// device and inode.
bool IsStandardOutput(const HostPath& path) {
    struct stat output {
    }, file{};
    if (::fstat(STDOUT_FILENO, &output) != 0 || !S_ISREG(output.st_mode) || ::stat(path.CStr(), &file) != 0)
        return false;
    return output.st_dev == file.st_dev && output.st_ino == file.st_ino;
}

HostPath RealPlace(const HostPath& path) {
    // realpath allocates the result, so it is freed once copied. A path that cannot be resolved
    // gives an empty HostPath.
    char* real = ::realpath(path.CStr(), nullptr);
    if (real == nullptr)
        return HostPath();
    HostPath place(real);
    ::free(real);
    return place;
}

bool IsPlainFile(const HostPath& path) {
    struct stat st {};
    return ::lstat(path.CStr(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Within(const HostPath& root, const HostPath& path) {
    return PathWithin(root.Str(), path.Str());
}

// Compares text only, without resolving links or "..". The slash test keeps "/bbs/files2" out of
// "/bbs/files", while "/bbs/files/a" is within it.
bool PathWithin(std::string_view root, std::string_view path) {
    if (root.empty() || root == "/")
        return true;
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

bool OnOneFileSystem(const HostPath& file, const HostPath& directory) {
    struct stat here {
    }, there{};
    return ::lstat(file.CStr(), &here) == 0 && ::stat(directory.CStr(), &there) == 0 &&
           here.st_dev == there.st_dev;
}

Result<std::uint64_t> SizeOf(const HostPath& path) {
    struct stat st {};
    if (::stat(path.CStr(), &st) != 0)
        return SystemFailure(errno);
    return static_cast<std::uint64_t>(st.st_size);
}

Outcome FlushDirectory(const HostPath& directory) {
    const int fd = ::open(directory.CStr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return SystemFailure(errno);
    if (::fsync(fd) != 0) {
        // Saved before close, which may set errno itself.
        const int error = errno;
        ::close(fd);
        return SystemFailure(error);
    }
    ::close(fd);
    return Succeeded();
}

Result<std::uint64_t> FlushPrivately(const HostPath& path) {
    // O_NOFOLLOW refuses a link as the last part, and O_NONBLOCK keeps the open from waiting on a
    // FIFO with no writer. Type, mode and flush then all concern this one open file, whatever
    // happens to its name.
    const int fd = ::open(path.CStr(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return SystemFailure(errno);
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    else if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    if (error == EINVAL)
        return Failure{"not a regular file", EINVAL};
    if (error != 0)
        return SystemFailure(error);
    return static_cast<std::uint64_t>(st.st_size);
}

// An existing file at to is replaced in one step. Both paths must be on one file system, or rename
// fails with EXDEV.
Outcome RenameFile(const HostPath& from, const HostPath& to) {
    if (::rename(from.CStr(), to.CStr()) != 0)
        return SystemFailure(errno);
    return Succeeded();
}

Outcome RemoveFile(const HostPath& path) {
    if (::unlink(path.CStr()) != 0)
        return SystemFailure(errno);
    return Succeeded();
}

// Walks down one name at a time, each opened relative to the last, so no link below directory is
// followed. "sub/./a.zip" becomes sub and a.zip: sub is opened, then a.zip changes owner inside
// it.
Outcome ChangeOwnerBeneath(const HostPath& directory, const std::string& relative, uid_t uid, gid_t gid) {
    std::vector<std::string> names;
    for (std::size_t start = 0; start <= relative.size();) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string name = relative.substr(start, end - start);
        if (name == "..")
            return Failure{"it goes up through \"..\"", EINVAL};
        if (!name.empty() && name != ".")
            names.push_back(name);
        start = end + 1;
    }
    // The directory itself as it is named (the sysop's own, links and all); below it, no link.
    int at = ::open(directory.CStr(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (at < 0)
        return SystemFailure(errno);
    int error = 0;
    // Written as i + 1 because names.size() - 1 would wrap around when names is empty.
    for (std::size_t i = 0; i + 1 < names.size() && error == 0; ++i) {
        const int next = ::openat(at, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (next < 0)
            error = errno;
        else if (::fstat(next, &st) != 0 || !S_ISDIR(st.st_mode))
            error = ENOTDIR;
        ::close(at);
        // After a failed openat this is -1, which ends the loop through error and is why the last
        // close tests at.
        at = next;
    }
    if (error == 0) {
        // With no names left, the empty path and AT_EMPTY_PATH change the directory itself.
        const int changed = names.empty()
                                ? ::fchownat(at, "", uid, gid, AT_EMPTY_PATH)
                                : ::fchownat(at, names.back().c_str(), uid, gid, AT_SYMLINK_NOFOLLOW);
        if (changed != 0)
            error = errno;
    }
    if (at >= 0)
        ::close(at);
    if (error != 0)
        return SystemFailure(error);
    return Succeeded();
}

Outcome WriteNewFile(const HostPath& path, const std::string& bytes) {
    // O_EXCL makes this fail when the name already exists, even as a link, so nothing is
    // overwritten.
    const int fd = ::open(path.CStr(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return SystemFailure(errno);
    return ClosedAfterWriting(fd, WriteAll(fd, bytes.data(), bytes.size()));
}

}  // namespace keepsafe
