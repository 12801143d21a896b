/*
 * Clears the page, draws a frame in rows 2 to 6 and then writes the title and one or two lines
 * over its inside, all through the Screen functions. The tones sound either between frame and text
 * or after both.
 */
#include "console/message_box.h"

#include "console/screen.h"

namespace keepsafe {

namespace {

// From column 2, a frame row puts its blank in 2, the left side in 3, the inside in 4 to 78 and
// the right side in 79, so it stops short of the wrap at column 80.
constexpr int FrameInside = 75;

// CP437 double-line frame characters.
constexpr char TopLeft = static_cast<char>(201), TopRight = static_cast<char>(187);
constexpr char BottomLeft = static_cast<char>(200), BottomRight = static_cast<char>(188);
constexpr char Horizontal = static_cast<char>(205), Vertical = static_cast<char>(186);

void FrameRow(Console& console, int row, const std::string& text) {
    MoveCursor(console, row, 2);
    WriteLine(console, text);
}

}  // namespace

void BoxTones(DosServices& dos) {
    dos.Sound(198, 5);
    dos.Sound(258, 5);
}

void MessageBox(Console& console, DosServices& dos, const MessageBoxSpec& box) {
    // Set before the clear, which fills the page with the Screen's current background.
    if (box.clearToBlack)
        SetColour(console, 0, 0);
    ClearScreen(console);
    SetColour(console, 15, 0);

    const std::string edge(FrameInside, Horizontal);
    const std::string blanks(FrameInside, ' ');
    FrameRow(console, 2, std::string(" ") + TopLeft + edge + TopRight);
    for (int row = 3; row <= 5; ++row)
        FrameRow(console, row, std::string(" ") + Vertical + blanks + Vertical);
    FrameRow(console, 6, std::string(" ") + BottomLeft + edge + BottomRight);

    if (!box.tonesAfterText)
        BoxTones(dos);
    MoveCursor(console, 3, box.titleColumn);
    SetColour(console, box.titleColour);
    WriteLine(console, box.title);
    MoveCursor(console, 4, 4);
    SetColour(console, box.textColour);
    WriteLine(console, box.line1);
    if (box.line2) {
        MoveCursor(console, 5, 4);
        SetColour(console, box.textColour);
        WriteLine(console, *box.line2);
    }
    if (box.tonesAfterText)
        BoxTones(dos);
}

}  // namespace keepsafe
