// Any bytes as a finished archive, read back as a ZIP and as an ARJ: the member walks and the
// unpacking of every member always end, within their buffers, whatever the archive holds.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dos/programs/member_data_check.h"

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
    keepsafe::CheckZipData(path);
    keepsafe::CheckArjData(path);
    ::unlink(path.c_str());
    return 0;
}
