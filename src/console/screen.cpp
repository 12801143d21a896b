#include "console/screen.h"

#include <algorithm>
#include <cstdint>

namespace keepsafe {

namespace {

// The cursor to column 1 of the next row; at the bottom the display scrolls up, the new row in
// the Screen's background.
void NextRow(Console& console) {
    Display& display = console.display;
    display.cursorColumn = 1;
    if (display.cursorRow >= DisplayRows) {
        display.ScrollUp(console.screen.background);
        display.cursorRow = DisplayRows;
    } else {
        ++display.cursorRow;
    }
}

// Writes the glyphs at the cursor; a character written in column 80 takes the cursor at once to
// column 1 of the next row. Tells whether the last character did so.
bool PutGlyphs(Console& console, const std::string& text) {
    Display& display = console.display;
    const auto foreground = static_cast<std::uint8_t>(console.screen.foreground & 15);
    const bool blink = console.screen.foreground >= Blinking;
    bool wrapped = false;
    for (char c : text) {
        display.At(display.cursorRow, display.cursorColumn) =
            Cell{static_cast<std::uint8_t>(c), foreground, console.screen.background, blink};
        wrapped = display.cursorColumn >= DisplayColumns;
        if (wrapped) {
            NextRow(console);
        } else {
            ++display.cursorColumn;
        }
    }
    return wrapped;
}

}  // namespace

void ClearScreen(Console& console) {
    console.display.Clear(console.screen.background);
    console.display.cursorRow = 1;
    console.display.cursorColumn = 1;
    console.Show();
}

void MoveCursor(Console& console, int row, int column) {
    console.display.cursorRow = std::clamp(row, 1, DisplayRows);
    console.display.cursorColumn = std::clamp(column, 1, DisplayColumns);
    console.Show();
}

void SetColour(Console& console, int foreground) {
    console.screen.foreground = static_cast<std::uint8_t>(foreground & 31);
    console.Show();
}

void SetColour(Console& console, int foreground, int background) {
    console.screen.foreground = static_cast<std::uint8_t>(foreground & 31);
    console.screen.background = static_cast<std::uint8_t>(background & 7);
    console.Show();
}

void WriteText(Console& console, const std::string& text) {
    PutGlyphs(console, text);
    console.Show();
}

void WriteLine(Console& console, const std::string& text) {
    // A line that filled its row has already moved on to the next one.
    if (!PutGlyphs(console, text))
        NextRow(console);
    console.Show();
}

void PlaceCursorBelowPage(Console& console) {
    SetColour(console, LightGrey, Black);
    const int last = console.display.LastUsedRow();
    if (last < DisplayRows) {
        MoveCursor(console, last + 1, 1);
        return;
    }
    MoveCursor(console, DisplayRows, 1);
    WriteLine(console, "");
}

std::string NumberText(std::int32_t number) {
    const std::int64_t wide = number;
    const std::int64_t magnitude = wide < 0 ? -wide : wide;
    return (wide < 0 ? "-" : " ") + std::to_string(magnitude) + " ";
}

}  // namespace keepsafe
