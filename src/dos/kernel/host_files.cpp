/*
 * Answers questions about host paths by text alone or by asking the file system afresh on each
 * call. Failed lookups come back as false or an empty string, never as an exception naming the
 * reason.
 */
#include "dos/kernel/host_files.h"

#include <stdlib.h>
#include <sys/stat.h>

namespace keepsafe {

std::string JoinHostPath(const std::string& directory, const std::string& name) {
    return (directory == "/" ? "" : directory) + "/" + name;
}

std::string HostDirectoryOf(const std::string& hostPath) {
    const std::size_t slash = hostPath.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : hostPath.substr(0, slash);
}

bool IsDirectory(const std::string& hostPath) {
    struct stat st {};
    return ::stat(hostPath.empty() ? "/" : hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& hostPath) {
    struct stat st {};
    return ::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PathExists(const std::string& hostPath) {
    struct stat st {};
    return ::lstat(hostPath.c_str(), &st) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0)
        return false;
    // Inode numbers are unique only within one file system, so the device must agree too.
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string RealPlace(const std::string& hostPath) {
    // Given a null buffer, realpath allocates the result, which must be freed after copying.
    char* real = ::realpath(hostPath.c_str(), nullptr);
    if (real == nullptr)
        return "";
    std::string place = real;
    ::free(real);
    return place;
}

bool Within(const std::string& root, const std::string& path) {
    if (root == "/")
        return true;
    // The '/' after the root keeps "/safety" from counting as inside "/safe".
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

}  // namespace keepsafe
