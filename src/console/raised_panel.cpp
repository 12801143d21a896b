/*
 * Builds a panel as rows of cells and encodes them as console bytes. RaisedPanel lays down the
 * frame with CellAt and puts the texts over the interior; RaisedPanelLines passes each finished
 * row to EncodeCells and indents it. Cells hold DOS colour numbers until AttributeSequence swaps
 * red and blue for SGR.
 */
#include "console/raised_panel.h"

#include <cstddef>

#include "console/colour_map.h"

namespace keepsafe {

namespace {

constexpr std::uint8_t PanelBlue = 1;
constexpr std::uint8_t LightEdge = 9;  // light blue: top and right edges
constexpr std::uint8_t DarkEdge = 0;   // black: left and bottom edges
constexpr std::uint8_t InteriorText = 14;

// CP437 frame characters.
constexpr std::uint8_t TopLeft = 218, Horizontal = 196, TopRight = 191;
constexpr std::uint8_t BottomLeft = 192, BottomRight = 217, Vertical = 179;

// The side test comes first, so columns left and right stay blank in the top and bottom rows too,
// and the frame stands one column further in. With left 1 and right 80 the frame runs from column
// 2 to 79 and the interior from 3 to 78.
PanelCell CellAt(const PanelSpec& panel, int row, int column) {
    // The sides: a blank on blue.
    if (column == panel.left || column == panel.right)
        return PanelCell{' ', PanelBlue, PanelBlue};
    const bool leftEdge = column == panel.left + 1;
    const bool rightEdge = column == panel.right - 1;
    if (row == panel.top) {
        const std::uint8_t c = leftEdge ? TopLeft : rightEdge ? TopRight : Horizontal;
        return PanelCell{c, LightEdge, PanelBlue};
    }
    if (row == panel.bottom) {
        const std::uint8_t c = leftEdge ? BottomLeft : rightEdge ? BottomRight : Horizontal;
        return PanelCell{c, DarkEdge, PanelBlue};
    }
    if (leftEdge)
        return PanelCell{Vertical, DarkEdge, PanelBlue};
    if (rightEdge)
        return PanelCell{Vertical, LightEdge, PanelBlue};
    return PanelCell{' ', InteriorText, PanelBlue};
}

// SGR for one cell's colours: reset, then bright and blink as needed, then the ANSI colours.
std::string AttributeSequence(const PanelCell& cell) {
    const int foreground = cell.foreground & 15;
    std::string sgr = "\x1b[0";
    if (foreground >= 8)
        sgr += ";1";
    if (cell.foreground >= 16)
        sgr += ";5";
    // Colour 14 on 1: 14 is bright, its low bits 6 swap to 3, and background 1 swaps to 4, giving
    // ESC [0;1;33;44m.
    sgr += ";3" + std::to_string(SwapRedBlue(static_cast<std::uint8_t>(foreground & 7)));
    sgr += ";4" + std::to_string(SwapRedBlue(static_cast<std::uint8_t>(cell.background & 7)));
    return sgr + "m";
}

}  // namespace

std::vector<CellRow> RaisedPanel(const PanelSpec& panel) {
    std::vector<CellRow> rows;
    for (int row = panel.top; row <= panel.bottom; ++row) {
        CellRow cells;
        for (int column = panel.left; column <= panel.right; ++column)
            cells.push_back(CellAt(panel, row, column));
        // Texts go in the interior only; what would reach the frame is cut.
        const bool edgeRow = row == panel.top || row == panel.bottom;
        // Where texts overlap, the later one in the list wins.
        for (const PanelText& text : panel.texts) {
            if (text.row != row || edgeRow)
                continue;
            for (std::size_t i = 0; i < text.text.size(); ++i) {
                const int column = text.column + static_cast<int>(i);
                // Single characters are skipped, not the whole text: "ABC" at column 2 with left 1
                // shows B in 3 and C in 4. The test also keeps the index into cells in range.
                if (column < panel.left + 2 || column > panel.right - 2)
                    continue;
                cells[static_cast<std::size_t>(column - panel.left)] =
                    PanelCell{static_cast<std::uint8_t>(text.text[i]), static_cast<std::uint8_t>(text.colour),
                              PanelBlue};
            }
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

std::string EncodeCells(const CellRow& cells) {
    std::string bytes;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const PanelCell& cell = cells[i];
        // The test for i == 0 must come first, as it keeps cells[i - 1] from reading before the
        // row.
        if (i == 0 || cell.foreground != cells[i - 1].foreground ||
            cell.background != cells[i - 1].background) {
            bytes += AttributeSequence(cell);
        }
        bytes += static_cast<char>(cell.character);
    }
    return bytes;
}

std::vector<std::string> RaisedPanelLines(const PanelSpec& panel) {
    // Cursor-forward passes over the columns without writing to them: left 5 gives ESC [4C, which
    // takes a line begun in column 1 to column 5.
    const std::string reach = panel.left > 1 ? "\x1b[" + std::to_string(panel.left - 1) + "C" : "";
    std::vector<std::string> lines;
    for (const CellRow& cells : RaisedPanel(panel)) lines.push_back(reach + EncodeCells(cells));
    return lines;
}

}  // namespace keepsafe
