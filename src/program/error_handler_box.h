#pragma once
// The backup runs' error trap: its box, and the line below it naming what failed.
#include <string>
#include <vector>

#include "dos/kernel/dos_failure.h"
#include "program/program_context.h"

namespace keepsafe {

// The box of the backup runs' error trap, then the failure named on the rows below it, then the
// end (exit code 1: the run failed) with the run's report.
[[noreturn]] void ErrorHandlerBox(ProgramContext& ctx, const std::string& failure, RunReport report = {});

// The failure's message in rows of at most 79 characters (WrappedRows), broken at a blank where one falls
// in reach, for the rows below the box.
std::vector<std::string> FailureLines(const std::string& message);

}  // namespace keepsafe
