#pragma once
// The small program context every run works on: the DOS services, the console, the machine
// probes, and the two program-wide values filled at start-up.
#include <string>

#include "console/console.h"
#include "dos/dos_services.h"
#include "settings/bbs_directories.h"

namespace keepsafe {

// The machine probes' answers (sysinfo/machine.h); the context only carries them to the runs.
class Machine;

// The four argument slots of the upper-cased command tail.
struct CommandArgs {
    std::string Arg1, Arg2, Arg3, Arg4;
};

struct ProgramContext {
    DosServices& dos;
    Console& console;
    Machine& machine;
    BbsDirectories dirs;
    CommandArgs args;
};

}  // namespace keepsafe
