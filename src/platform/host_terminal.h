#pragma once
// The terminal for the program's standard output, and the terminal's restoration on every way
// out, signals included.
#include <memory>

#include "console/terminal.h"

namespace keepsafe {

// The renderer when fd is a terminal, the plain-text transcript otherwise.
std::unique_ptr<Terminal> MakeHostTerminal(int fd);

// Saves the terminal modes of fd and of standard input, and installs SIGINT, SIGTERM and
// SIGHUP handlers that restore them, reset colours, cursor and line wrap on fd (when it is a
// terminal) and then end the program by the same signal.
void InstallTerminalRestore(int fd);
// The same restoration on the normal way out (no line end written).
void RestoreTerminalNow();

}  // namespace keepsafe
