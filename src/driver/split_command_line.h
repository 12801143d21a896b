#pragma once
// The command tail in the four argument slots, as the program takes it at start.
#include <optional>
#include <string>

#include "program/program_context.h"

namespace keepsafe {

// The upper-cased tail: leading spaces skipped, up to CR or NUL, a-z made capitals.
std::string UpperCasedTail(const std::string& commandTail);
// Splits the upper-cased tail into the four slots; nullopt when a fourth space is met.
std::optional<CommandArgs> SplitTail(const std::string& upperCasedTail);

// Fills ctx.args from the command tail; with more than four arguments writes
// "COMMAND LINE ERROR - Too many arguments" on the Screen and ends the program.
void SplitCommandLine(ProgramContext& ctx);

}  // namespace keepsafe
