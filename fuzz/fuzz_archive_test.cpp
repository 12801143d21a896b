// Any bytes as a finished archive, checked as a ZIP and as an ARJ, for a backup and for a restore:
// the directory and header walks and the unpacking of every member always end, within their
// buffers, whatever the archive holds, and every offset it gives is held to its size.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive/archive_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        return std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/keepsafe-fuzz-archive-" +
               std::to_string(::getpid());
    }();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    if (::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(fd);
    for (const keepsafe::ArchiveFormat format :
         {keepsafe::ArchiveFormat::Zip, keepsafe::ArchiveFormat::Arj}) {
        for (const bool restore : {false, true}) {
            keepsafe::ArchiveCheck check;
            check.archive = keepsafe::HostPath(path);
            check.format = format;
            check.everyMemberReadHere = restore;  // no tester is named: none is ever started
            keepsafe::CheckArchive(check);
        }
    }
    ::unlink(path.c_str());
    return 0;
}
