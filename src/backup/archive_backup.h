#pragma once
#include "backup/archive_set.h"
#include "driver/program_context.h"

namespace keepsafe {

// Backs up the six BBS directories with the method's archiver into Arg2; ends the program.
[[noreturn]] void RunArchiveBackup(ProgramContext& ctx, const ArchiveMethod& method);

}  // namespace keepsafe
