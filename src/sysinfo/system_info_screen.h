#pragma once
// The SYSTEMINFO page every start shows: the logo splash, then the information box.
#include <string>

#include "program/program_context.h"

namespace keepsafe {

// The SYSTEMINFO page: logo splash (2 s), information box (4 s).
void SystemInfoScreen(ProgramContext& ctx);

}  // namespace keepsafe
