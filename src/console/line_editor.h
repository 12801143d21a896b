#pragma once
// ReadLine: a line typed at the Screen cursor, echoed in the Screen's colours.
#include <string>

#include "console/console.h"
#include "dos/dos_services.h"

namespace keepsafe {

// Up to Enter (CR or LF), without the line end. Backspace removes the last character and its
// echo. Esc gives the one-character line "\x1b" at once. Keys without a character are ignored.
std::string ReadLine(Console& console, DosServices& dos);

}  // namespace keepsafe
