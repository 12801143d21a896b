// Puts one archive in place the way a backup does (placed beside the earlier one, then renamed
// over it, the directory flushed) and prints the seconds it took:
//   keepsafe_mover_bench SOURCE_DIRECTORY DESTINATION_DIRECTORY NAME
// The archive's own test is excused here, so that the figure is the move alone, whatever the file.
#include <chrono>
#include <cstdio>
#include <string>

#include "dos/kernel/dos_failure.h"
#include "host/host_files.h"
#include "store/staging.h"

int main(int argc, char** argv) {
    using namespace keepsafe;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE_DIRECTORY DESTINATION_DIRECTORY NAME\n", argv[0]);
        return 2;
    }
    const HostPath source = HostPath(argv[1]).Child(argv[3]);
    const HostPath final = HostPath(argv[2]).Child(argv[3]);
    const HostPath staged = TemporaryArchivePath(final);
    ArchiveCheck demand;
    demand.excused = [](const ArchiveProblem&) { return true; };
    auto start = std::chrono::steady_clock::now();
    try {
        static_cast<void>(RemoveFile(staged));
        PlaceCheckedArchive(source, staged, demand, final.Shown());
        if (const Outcome renamed = RenameFile(staged, final); !renamed)
            throw DosFailure(renamed.Reason());
        if (const Outcome flushed = FlushDirectory(final.Parent()); !flushed)
            throw DosFailure(flushed.Reason());
    } catch (const DosFailure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.6f\n", took.count());
    return 0;
}
