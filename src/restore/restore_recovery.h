#pragma once
// A restore that was killed (a signal that cannot be caught, the power) left its journal in the
// BBS main directory: the next start puts the BBS back as it was before that restore, before it
// does anything else, and says so.
#include "program/program_context.h"

namespace keepsafe {

void FinishBrokenRestore(ProgramContext& ctx);

}  // namespace keepsafe
