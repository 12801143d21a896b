// The one place that builds the real host platform: the terminal, the keyboard, the clock, the
// speaker, the disk, the machine probes, and the DOS services over them.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "dos/dos_services.h"
#include "driver/startup.h"
#include "platform/echoing_handover.h"
#include "platform/host_clock.h"
#include "platform/host_disk_space.h"
#include "platform/host_keyboard.h"
#include "platform/host_machine.h"
#include "platform/host_speaker.h"
#include "platform/host_terminal.h"
#include "program/program_context.h"

namespace {

std::string StartDirectory() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace keepsafe;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const char* drives = std::getenv("KEEPSAFE_DRIVES");

    InstallTerminalGuard(STDOUT_FILENO);
    QuietInputNow();
    std::unique_ptr<Terminal> terminal = MakeHostTerminal(STDOUT_FILENO);
    Console console(*terminal);
    // The whole page again when the program is continued while it waits for a key; no callback
    // outlives the console.
    struct ResumeRepaint {
        explicit ResumeRepaint(Console& console) {
            SetResumeCallback([&console] { console.Repaint(); });
        }
        ~ResumeRepaint() { SetResumeCallback(nullptr); }
        ResumeRepaint(const ResumeRepaint&) = delete;
        ResumeRepaint& operator=(const ResumeRepaint&) = delete;
    };
    int exitCode = 1;
    RunReport report;
    try {
        ResumeRepaint repaint(console);
        HostClock clock;
        HostKeyboard keyboard(STDIN_FILENO);
        HostSpeaker speaker(clock);
        HostDiskSpace disk;
        HostMachine machine;
        EchoingHandover handover(console);
        const Environment environment = ProcessEnvironment();
        HostEndingSignals signals;
        DosServices dos(DosHost{clock, keyboard, speaker, disk, console, handover, environment, &signals},
                        drives ? drives : "", StartDirectory(), std::move(arguments));
        ProgramContext ctx{dos, console, machine, {}, {}};
        ProgramEnd end = RunKeepSafe(ctx);
        exitCode = end.exitCode;
        report = std::move(end.report);
    } catch (const DosFailure& failure) {
        // A failure before the program could start (a malformed KEEPSAFE_DRIVES, say): the line
        // on standard error comes below the page.
        PlaceCursorBelowPage(console);
        console.Finish();
        RestoreTerminalNow();
        std::fprintf(stderr, "KeepSafe: %s\n", failure.what());
        return ExitWrongSetup;
    } catch (const std::exception& failure) {
        PlaceCursorBelowPage(console);
        console.Finish();
        RestoreTerminalNow();
        std::fprintf(stderr, "KeepSafe: %s\n", failure.what());
        return 1;
    }
    console.Finish(report);
    RestoreTerminalNow();
    return exitCode;
}
