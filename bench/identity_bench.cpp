// The look a backup takes at each listed file once its archiver is done, alone: each directory
// listed (not timed), then every file of it looked at again against the listing.
//   keepsafe_identity_bench DIRECTORY...
// Prints the wall and CPU seconds of the looks alone and the files looked at; exits 1 when a file is
// found changed.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "host/directory_reader.h"

namespace {

double CpuSeconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace keepsafe;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY...\n", argv[0]);
        return 2;
    }
    std::vector<DirectoryListing> listings;
    for (int i = 1; i < argc; ++i) {
        Result<DirectoryListing> listed = ListDirectory(HostPath(argv[i]));
        if (!listed) {
            std::fprintf(stderr, "%s: %s\n", argv[i], listed.Reason().c_str());
            return 2;
        }
        listings.push_back(std::move(listed.Value()));
    }
    std::size_t files = 0, changed = 0;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    for (const DirectoryListing& listing : listings) {
        files += listing.FileCount();
        const Outcome looked =
            ForEachChangedFile(listing, [&changed](std::size_t, const IdentityNow&) { ++changed; });
        if (!looked) {
            std::fprintf(stderr, "%s\n", looked.Reason().c_str());
            return 2;
        }
    }
    const double cpu = CpuSeconds() - cpuStart;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.6f %.6f %zu\n", took.count(), cpu, files);
    return changed == 0 ? 0 : 1;
}
