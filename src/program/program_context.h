#pragma once
// The small program context every run works on: the DOS services, the console, the machine
// probes, and the two program-wide values filled at start-up.
#include <optional>
#include <string>

#include "console/console.h"
#include "dos/dos_services.h"
#include "settings/bbs_directories.h"
#include "settings/bbs_plan.h"
#include "settings/night_settings.h"

namespace keepsafe {

// The machine probes' answers (sysinfo/machine.h); the context only carries them to the runs.
class Machine;

// The four argument slots of the upper-cased command tail, and the second as it was typed.
struct CommandArgs {
    std::string Arg1, Arg2, Arg3, Arg4;
    std::string Arg2AsTyped;
};

// The second argument as the sysop typed it, for finding the place it names: a Linux path keeps
// its letter case first ("/x/backup/" finds backup before BACKUP). Arg2 itself when the two are
// not the same word (a path typed at the prompt replaced it).
std::string TypedArg2(const CommandArgs& args);

struct ProgramContext {
    DosServices& dos;
    Console& console;
    Machine& machine;
    BbsDirectories dirs;
    CommandArgs args;
    NightSettings night{};
    // The six directories resolved once (with a backup's destination); see Plan().
    std::optional<BbsPlan> plan{};
};

// The plan of the BBS: made once, from the directories and the command line, by the driver at
// start-up (or by the first run a test starts), and handed to the DOS layer as the configured
// directories.
const BbsPlan& Plan(ProgramContext& ctx);

}  // namespace keepsafe
