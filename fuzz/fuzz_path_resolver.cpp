// Any path against a small drive map: resolving it either fails as DOS would or gives an absolute
// host path that stays inside the root of the drive it starts on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dos/kernel/dos_failure.h"
#include "dos/kernel/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string path(reinterpret_cast<const char*>(data), size);
    if (path.find('\0') != std::string::npos)
        return 0;
    keepsafe::DrivePaths paths("C=/tmp/keepsafe-fuzz-c,D=/tmp/keepsafe-fuzz-d", "/tmp/keepsafe-fuzz-c");
    try {
        const std::string host = paths.Resolve(path);
        if (host.empty() || host[0] != '/')
            std::abort();
        const keepsafe::DosPathParts parts = keepsafe::SplitDosPath(path);
        if (parts.start != keepsafe::DosPathParts::Start::LinuxRoot) {
            const std::string root =
                parts.driveLetter == 'D' ? "/tmp/keepsafe-fuzz-d" : "/tmp/keepsafe-fuzz-c";
            if (host.compare(0, root.size(), root) != 0)
                std::abort();
        }
    } catch (const keepsafe::DosFailure&) {
    }
    return 0;
}
