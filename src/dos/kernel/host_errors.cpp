/*
 * Turns errno values into the DOS names of failures. Only a missing entry needs a second look at
 * the disk, to tell a missing file from a missing directory.
 */
#include "dos/kernel/host_errors.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace keepsafe {

namespace {

bool ParentIsDirectory(const std::string& hostPath) {
    std::size_t slash = hostPath.find_last_of('/');
    std::string parent = (slash == std::string::npos) ? "." : hostPath.substr(0, slash);
    if (parent.empty())
        parent = "/";
    struct stat st {};
    return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string FileFailureName(int error, const std::string& hostPath) {
    switch (error) {
        case ENOENT:
            // ENOENT is the same for both cases, so the parent decides. This stat can overwrite
            // errno, so a caller that also wants the reason must save errno first.
            return ParentIsDirectory(hostPath) ? "File not found" : "Path not found";
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return "Path not found";
        case ENOSPC:
        case EDQUOT:
            return "Disk full";
        case EMFILE:
        case ENFILE:
            return "Too many files";
        case EXDEV:
            return "Rename across disks";
        default:
            return "Access denied";
    }
}

std::string WriteFailureName(int error) {
    return (error == ENOSPC || error == EDQUOT) ? "Disk full" : "Write fault";
}

std::string ReasonOf(int error) {
    return std::strerror(error);
}

}  // namespace keepsafe
