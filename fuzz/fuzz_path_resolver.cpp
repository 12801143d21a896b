// Any path against a small drive map: resolving it either fails as DOS would or gives an absolute
// host path that stays inside the root of the drive it starts on. The drives' roots are made once
// in a temporary directory (a root must exist, and is taken by its real path).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dos/kernel/dos_failure.h"
#include "dos/kernel/paths.h"

namespace {

struct Roots {
    std::string c, d;
};

const Roots& DriveRoots() {
    static const Roots roots = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "keepsafe-fuzz-paths-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        const std::string base = std::filesystem::canonical(pattern).string();
        static const std::string made = base;
        std::atexit([] { std::filesystem::remove_all(made); });
        std::filesystem::create_directories(base + "/c");
        std::filesystem::create_directories(base + "/d");
        return Roots{base + "/c", base + "/d"};
    }();
    return roots;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string path(reinterpret_cast<const char*>(data), size);
    if (path.find('\0') != std::string::npos)
        return 0;
    const Roots& roots = DriveRoots();
    keepsafe::DrivePaths paths("C=" + roots.c + ",D=" + roots.d, roots.c);
    try {
        const std::string host = paths.Resolve(path).Str();
        if (host.empty() || host[0] != '/')
            std::abort();
        const keepsafe::DosPathParts parts = keepsafe::SplitDosPath(path);
        if (parts.start != keepsafe::DosPathParts::Start::LinuxRoot) {
            const std::string& root = parts.driveLetter == 'D' ? roots.d : roots.c;
            if (host.compare(0, root.size(), root) != 0)
                std::abort();
        }
    } catch (const keepsafe::DosFailure&) {
    }
    return 0;
}
