#pragma once
// The usage page shown for no option, -?, -HELP or an option the program does not know.
#include "program/program_context.h"

namespace keepsafe {

// The usage page; ends the program.
[[noreturn]] void HelpScreen(ProgramContext& ctx);

}  // namespace keepsafe
