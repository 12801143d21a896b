// Moves one archive with the program's own mover and prints the seconds it took:
//   keepsafe_mover_bench SOURCE_DIRECTORY DESTINATION_DIRECTORY NAME
#include <chrono>
#include <cstdio>
#include <string>

#include "backup/archive_mover.h"
#include "console/console.h"
#include "console/terminal.h"
#include "dos/dos_services.h"
#include "platform/host_clock.h"
#include "platform/host_disk_space.h"
#include "platform/host_keyboard.h"
#include "platform/host_speaker.h"

int main(int argc, char** argv) {
    using namespace keepsafe;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE_DIRECTORY DESTINATION_DIRECTORY NAME\n", argv[0]);
        return 2;
    }
    NullTerminal terminal;
    Console console(terminal);
    HostClock clock;
    HostKeyboard keyboard(0);
    HostSpeaker speaker(clock);
    HostDiskSpace disk;
    DosServices dos(DosHost{clock, keyboard, speaker, disk, console, console}, "", argv[1], {});
    std::string destination = std::string(argv[2]) + "/";
    auto start = std::chrono::steady_clock::now();
    try {
        MoveArchive(dos, destination, argv[3], argv[3]);
    } catch (const DosFailure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.6f\n", took.count());
    return 0;
}
