#pragma once
#include "driver/program_context.h"
#include "dos/dos_failure.h"

namespace keepsafe {

// The box of the backup runs' error trap, then one line naming the failure, then the end.
[[noreturn]] void ErrorHandlerBox(ProgramContext& ctx, const DosFailure& failure);

}  // namespace keepsafe
