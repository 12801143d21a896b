#pragma once
#include <string>

#include "program/program_context.h"

namespace keepsafe {

[[noreturn]] void RestoreMenu(ProgramContext& ctx);
[[noreturn]] void UserAbortBox(ProgramContext& ctx);
[[noreturn]] void TapeRestore(ProgramContext& ctx);
// "TAPE RESTORE \*.* " + Arg2 + "\*.* " + " /O /S /V="
std::string TapeRestoreCommand(const std::string& arg2);

}  // namespace keepsafe
