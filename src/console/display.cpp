/*
 * Holds the page as a grid of cells that callers read and write through At, with positions counted
 * from 1 and clamped to the grid. Clear and ScrollUp change cells only: the cursor stays where it
 * was, so callers move it themselves.
 */
#include "console/display.h"

#include <algorithm>

namespace keepsafe {

namespace {
int ClampRow(int row) {
    return std::clamp(row, 1, DisplayRows);
}
int ClampColumn(int column) {
    return std::clamp(column, 1, DisplayColumns);
}
}  // namespace

Display::Display() = default;

Cell& Display::At(int row, int column) {
    return cells_[ClampRow(row) - 1][ClampColumn(column) - 1];
}

const Cell& Display::At(int row, int column) const {
    return cells_[ClampRow(row) - 1][ClampColumn(column) - 1];
}

void Display::Clear(std::uint8_t background) {
    if (beforeClear)
        beforeClear(*this);
    for (auto& row : cells_) {
        for (Cell& cell : row) cell = Cell{' ', LightGrey, background, false};
    }
}

void Display::ScrollUp(std::uint8_t background) {
    // Rows are copied from the top down, so each one is read before it is overwritten.
    for (int r = 0; r + 1 < DisplayRows; ++r) {
        std::copy(std::begin(cells_[r + 1]), std::end(cells_[r + 1]), std::begin(cells_[r]));
    }
    for (Cell& cell : cells_[DisplayRows - 1]) cell = Cell{' ', LightGrey, background, false};
}

std::string Display::RowText(int row) const {
    std::string text;
    for (int c = 1; c <= DisplayColumns; ++c) text += static_cast<char>(At(row, c).character);
    return text;
}

int Display::LastUsedRow() const {
    for (int r = DisplayRows; r >= 1; --r) {
        for (int c = 1; c <= DisplayColumns; ++c) {
            const Cell& cell = At(r, c);
            // A NUL counts as a blank, but a blank on a coloured background makes the row used.
            if ((cell.character != ' ' && cell.character != '\0') || cell.background != Black)
                return r;
        }
    }
    return 0;
}

}  // namespace keepsafe
