#include "console/message_box.h"

#include "console/screen.h"

namespace keepsafe {

namespace {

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

void MessageBox(Console& console, DosServices& dos, const MessageBoxSpec& spec) {
    if (spec.clearToBlack)
        SetColour(console, 0, 0);
    ClearScreen(console);
    SetColour(console, 15, 0);

    const std::string edge(FrameInside, Horizontal);
    const std::string blanks(FrameInside, ' ');
    FrameRow(console, 2, std::string(" ") + TopLeft + edge + TopRight);
    for (int row = 3; row <= 5; ++row)
        FrameRow(console, row, std::string(" ") + Vertical + blanks + Vertical);
    FrameRow(console, 6, std::string(" ") + BottomLeft + edge + BottomRight);

    if (!spec.tonesAfterText)
        BoxTones(dos);
    MoveCursor(console, 3, spec.titleColumn);
    SetColour(console, spec.titleColour);
    WriteLine(console, spec.title);
    MoveCursor(console, 4, 4);
    SetColour(console, spec.textColour);
    WriteLine(console, spec.line1);
    if (spec.line2) {
        MoveCursor(console, 5, 4);
        SetColour(console, spec.textColour);
        WriteLine(console, *spec.line2);
    }
    if (spec.tonesAfterText)
        BoxTones(dos);
}

}  // namespace keepsafe
