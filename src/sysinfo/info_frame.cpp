/*
 * Builds the SYSTEMINFO box and its title as strings of escape sequences and cell bytes, each
 * frame row placed by an absolute cursor position so that none depends on where the last one
 * ended.
 */
#include "sysinfo/info_frame.h"

#include "console/raised_panel.h"

namespace keepsafe {

namespace {

constexpr int FrameTop = 1, FrameBottom = 13;
// The last column beyond the panel, solid blue like the panel's sides.
const PanelCell BlueBlock{219, 1, 0};  // '█' blue on black

}  // namespace

const char* const SystemInfoTitle = "SYSTEMINFO VERSION 1.0 - FOR USE WITH KEEPSAFE 4.x";

std::vector<std::string> InformationFrameWrites() {
    std::vector<std::string> writes{"\x1b[?7h\x1b[40m\x1b[2J"};
    PanelSpec panel;
    panel.top = FrameTop;
    panel.bottom = FrameBottom;
    panel.left = 1;
    panel.right = 79;
    int row = FrameTop;
    for (CellRow cells : RaisedPanel(panel)) {
        cells.push_back(BlueBlock);
        writes.push_back("\x1b[" + std::to_string(row++) + ";1H" + EncodeCells(cells));
    }
    // A character in column 80 leaves the cursor at the wrap margin, so the row below is addressed
    // outright.
    writes.push_back("\x1b[" + std::to_string(FrameBottom + 1) + ";1H");
    return writes;
}

std::vector<std::string> TitleLines() {
    return {std::string("\x1b[14C\x1b[1;33m") + SystemInfoTitle,
            "\x1b[17CWritten by Norva Software for Renegade sysops\x1b[0m"};
}

}  // namespace keepsafe
