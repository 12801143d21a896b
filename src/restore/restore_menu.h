#pragma once
// The restore menu, and the box that ends a restore the user gave up.
#include "program/program_context.h"

namespace keepsafe {

[[noreturn]] void RestoreMenu(ProgramContext& ctx);
[[noreturn]] void UserAbortBox(ProgramContext& ctx);

}  // namespace keepsafe
