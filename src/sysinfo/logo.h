#pragma once
// The SYSTEMINFO logo splash: the KEEPSAFE word-mark between its rules, the credits, and the
// small mark with its rule, as console rows.
#include <string>
#include <vector>

namespace keepsafe {

// Sixteen rows for WriteLine on the console channel, the first clearing the display; the
// last leaves the cursor on row 17.
std::vector<std::string> LogoSplashRows();

// UTF-8 text of box-drawing and block glyphs (and ASCII) as CP437 bytes; a glyph CP437 lacks
// becomes '?'.
std::string Cp437FromUtf8(const std::string& text);

}  // namespace keepsafe
