#pragma once
// The title panel at the top of the run title, the help page and the restore menu; and the
// program's version and credits texts.
#include <string>

#include "dos/dos_services.h"

namespace keepsafe {

// "KeepSafe Version 4.0a" and the rest of the credits, at most 70 characters.
extern const char* const TitleLineText;
// The CreditsLine, at most 70 characters.
extern const char* const CreditsLineText;
// A blank, the name, " Version 4.0 - " and a credits text, padded to 75 characters.
std::string VersionLine();
// The CreditsLine padded with blanks to 75 characters (a blank first).
std::string PaddedCreditsLine();

// Closes and reopens channel 1 on "CONS:", clears the display and draws the title panel on
// rows 1-4 (or 2-5 with lineEndAfterClear); the cursor ends two rows below the panel.
void TitleBox(DosServices& dos, bool lineEndAfterClear);

}  // namespace keepsafe
