#include "dos/shell/redirection_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/kernel/dos_failure.h"

namespace keepsafe {

HostPath RedirectionHostPath(const DrivePaths& paths, const std::string& dosName) {
    if (IsNulDevice(dosName))
        return HostPath("/dev/null", dosName);
    return paths.Resolve(dosName);
}

namespace {

// Opened without waiting; anything but a regular file (a FIFO or a device where a file is meant) is
// closed again, so a batch never hangs on one. NUL is /dev/null itself.
int OpenWithoutWaiting(const HostPath& host, const std::string& dosName, int flags) {
    const int fd = ::open(host.CStr(), flags | O_NONBLOCK, 0666);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (!IsNulDevice(dosName) && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

RedirectionFiles::RedirectionFiles(const DrivePaths& paths, const Redirections& redirections) {
    if (!redirections.input.empty()) {
        try {
            const HostPath host = RedirectionHostPath(paths, redirections.input);
            input_ = OpenWithoutWaiting(host, redirections.input, O_RDONLY | O_CLOEXEC);
        } catch (const DosFailure&) {
            input_ = -1;
        }
        if (input_ < 0) {
            problem_ = "File not found";
            return;
        }
    }
    if (!redirections.output.empty()) {
        // Never through a symbolic link at the target's name (ELEVEL.DAT, say): the link could
        // point anywhere. NUL is /dev/null itself, no link.
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (redirections.append ? O_APPEND : O_TRUNC);
        try {
            const HostPath host = RedirectionHostPath(paths, redirections.output);
            output_ = OpenWithoutWaiting(host, redirections.output, flags);
        } catch (const DosFailure&) {
            output_ = -1;
        }
        if (output_ < 0)
            problem_ = "File creation error";
    }
}

RedirectionFiles::~RedirectionFiles() {
    if (input_ >= 0)
        ::close(input_);
    if (output_ >= 0)
        ::close(output_);
}

}  // namespace keepsafe
