// The comparison of a backup's archive with the files it was made of, alone: each directory listed
// (not timed), then every file of it read again and its CRC-32 taken, as the archive's check does
// after the archiver (archive/live_compare.h, on its threads).
//   keepsafe_live_read_bench DIRECTORY...
// Prints the wall and CPU seconds (of every thread) of the reads alone, the files read and their
// bytes; exits 2 when a file cannot be read.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "archive/live_compare.h"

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
    std::vector<std::vector<HeldFile>> held;
    std::size_t files = 0;
    unsigned long long bytes = 0;
    for (int i = 1; i < argc; ++i) {
        Result<DirectoryListing> listed = ListDirectory(HostPath(argv[i]));
        if (!listed) {
            std::fprintf(stderr, "%s: %s\n", argv[i], listed.Reason().c_str());
            return 2;
        }
        listings.push_back(std::move(listed.Value()));
        // Every file held, its member's CRC-32 unknown here (0): each reads back as Same or Differs.
        held.emplace_back();
        for (std::size_t place = 0; place < listings.back().FileCount(); ++place) {
            held.back().push_back({static_cast<std::uint32_t>(place), 0});
            bytes += listings.back().Identity(place).size;
        }
        files += listings.back().FileCount();
    }
    std::size_t unread = 0;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    for (std::size_t i = 0; i < listings.size(); ++i) {
        for (const LiveRead& read : ReadLiveFiles(listings[i], held[i]))
            unread += read.reading == LiveReading::Same || read.reading == LiveReading::Differs ? 0 : 1;
    }
    const double cpu = CpuSeconds() - cpuStart;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.6f %.6f %zu %llu\n", took.count(), cpu, files, bytes);
    if (unread != 0)
        std::fprintf(stderr, "%zu files could not be read as listed\n", unread);
    return unread == 0 ? 0 : 2;
}
