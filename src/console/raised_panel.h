#pragma once
// The panel style of the ANSI pages, and the encoding of prepared rows of cells for the
// ConsoleChannel.
#include <cstdint>
#include <string>
#include <vector>

namespace keepsafe {

struct PanelCell {
    std::uint8_t character = ' ';
    std::uint8_t foreground = 1;
    std::uint8_t background = 1;
};
using CellRow = std::vector<PanelCell>;

// Text placed in a panel's interior, at a display row and column, in a colour on blue.
struct PanelText {
    int row = 0;
    int column = 0;
    std::string text;  // CP437 bytes
    int colour = 14;
};

struct PanelSpec {
    int top = 1, bottom = 1, left = 1, right = 80;
    std::vector<PanelText> texts;
};

// The panel's cells, one CellRow per row from top to bottom, each from column left to right:
// solid blue sides, light-blue top and right edges, black left and bottom edges, blue interior.
std::vector<CellRow> RaisedPanel(const PanelSpec& panel);

// One row of cells as console bytes: attribute sequences where the colour changes (the first
// cell always gets one), then the CP437 characters.
std::string EncodeCells(const CellRow& cells);

// The panel's rows ready for WriteLine on the ConsoleChannel: ESC [nC (n = left - 1) when left
// is greater than 1, then the encoded cells.
std::vector<std::string> RaisedPanelLines(const PanelSpec& panel);

}  // namespace keepsafe
