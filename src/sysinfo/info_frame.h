#pragma once
// The frame of the SYSTEMINFO information box and the title lines below it, as console bytes.
#include <string>
#include <vector>

namespace keepsafe {

// The screen cleared, then rows 1-13 each reached by a cursor position and written without a
// line end: a raised panel over columns 1-79 and column 80 solid blue. Ends with the cursor at
// row 14, column 1, blue on black selected.
std::vector<std::string> InformationFrameWrites();

// Rows 14 and 15, each for WriteLine: the page's title and a credits line, in yellow on black.
std::vector<std::string> TitleLines();

extern const char* const SystemInfoTitle;

}  // namespace keepsafe
