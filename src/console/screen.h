#pragma once
// The Screen: the program's direct text output. Places the cursor, sets its own colours and
// writes CP437 glyphs; interprets no escape sequences.
#include <cstdint>
#include <string>

#include "console/console.h"

namespace keepsafe {

void ClearScreen(Console& console);  // blanks in the current background, cursor to 1,1
void MoveCursor(Console& console, int row, int column);
void SetColour(Console& console, int foreground);  // 0-31, background unchanged
void SetColour(Console& console, int foreground, int background);
void WriteText(Console& console, const std::string& text);  // continues on the next row past 80
void WriteLine(Console& console, const std::string& text);  // then column 1 of the next row,
                                                            // scrolling at the bottom
// Light grey on black, the cursor at column 1 of the row below the page's last used row; when
// that is row 25, the display scrolls by one so that row 25 is free.
void PlaceCursorBelowPage(Console& console);
// A number as the pages write it: "-" or " ", the digits, " ".
std::string NumberText(std::int32_t number);

}  // namespace keepsafe
