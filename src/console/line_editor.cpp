/*
 * Builds a line from single keys, echoing each accepted character through WriteText and taking it
 * back by blanking the cell before the display's cursor. The string and the echo change together,
 * one cell per character.
 */
#include "console/line_editor.h"

#include "console/screen.h"

namespace keepsafe {

namespace {

constexpr char Enter = '\r';
constexpr char LineFeed = '\n';
constexpr char Escape = 27;
constexpr char Backspace = 8;
constexpr char Delete = 127;

// Takes back the echo of the last character: a blank in its cell, the cursor on it.
void EraseLastEcho(Console& console) {
    Display& display = console.display;
    if (display.cursorColumn > 1) {
        --display.cursorColumn;
    } else if (display.cursorRow > 1) {
        // Column 1 follows a wrap: an echo in row 5, column 80 left the cursor at 6,1, so the
        // erase goes back to 5,80.
        --display.cursorRow;
        display.cursorColumn = DisplayColumns;
    }
    const auto foreground = static_cast<std::uint8_t>(console.screen.foreground & 15);
    display.At(display.cursorRow, display.cursorColumn) =
        Cell{' ', foreground, console.screen.background, console.screen.foreground >= Blinking};
    console.Show();
}

}  // namespace

std::string ReadLine(Console& console, DosServices& dos) {
    std::string line;
    for (;;) {
        const Key key = dos.NextKey();
        if (!key.hasCharacter)
            continue;
        const char c = key.character;
        if (c == Enter || c == LineFeed)
            return line;
        // Whatever was typed before is dropped, and its echo stays on the page.
        if (c == Escape)
            return std::string(1, Escape);
        if (c == Backspace || c == Delete) {
            if (!line.empty()) {
                line.pop_back();
                EraseLastEcho(console);
            }
            continue;
        }
        line += c;
        WriteText(console, std::string(1, c));
    }
}

}  // namespace keepsafe
