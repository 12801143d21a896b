#include "dos/shell/redirection_files.h"

#include <fcntl.h>
#include <unistd.h>

#include "dos/kernel/dos_failure.h"

namespace keepsafe {

HostPath RedirectionHostPath(const DrivePaths& paths, const std::string& dosName) {
    if (IsNulDevice(dosName))
        return HostPath("/dev/null", dosName);
    return paths.Resolve(dosName);
}

RedirectionFiles::RedirectionFiles(const DrivePaths& paths, const Redirections& redirections) {
    if (!redirections.input.empty()) {
        try {
            const HostPath host = RedirectionHostPath(paths, redirections.input);
            input_ = ::open(host.CStr(), O_RDONLY | O_CLOEXEC);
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
            output_ = ::open(host.CStr(), flags, 0666);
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
