#pragma once
// The restore from tape: the tape program puts the backup back into Arg2.
#include <string>

#include "program/program_context.h"

namespace keepsafe {

[[noreturn]] void TapeRestore(ProgramContext& ctx);
// "TAPE RESTORE \*.* " + Arg2 + "\*.* " + " /O /S /V="
std::string TapeRestoreCommand(const std::string& arg2);

}  // namespace keepsafe
