#pragma once
// The whole program after the host is built: start-up, dispatch, one run.
#include "program/program_context.h"

namespace keepsafe {

// The whole program after the host is built: start-up, dispatch, one run. Returns the exit code
// (0 on every path the program handles itself; 1 after a failure no box covers, whose message
// has been written below the last page) and the run's report for the end of the transcript.
ProgramEnd RunKeepSafe(ProgramContext& ctx);

}  // namespace keepsafe
