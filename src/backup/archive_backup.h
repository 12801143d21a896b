#pragma once
// The archive backup of the six BBS directories with PKZIP or ARJ.
#include <cstdint>
#include <string>

#include "backup/archive_set.h"
#include "program/program_context.h"

namespace keepsafe {

// Backs up the six BBS directories with the method's archiver into Arg2; ends the program.
[[noreturn]] void RunArchiveBackup(ProgramContext& ctx, const ArchiveMethod& method);

// The box shown when the current drive has too little room for a backup; the caller ends the
// program after it.
void OutOfSpaceBox(ProgramContext& ctx, std::int32_t freeBytes);

}  // namespace keepsafe
