/*
 * Clears the display and draws the raised title panel by sending escape sequences and ready-made
 * panel rows through channel 1, and pads two credit lines to a fixed width. Channel 1 stays open
 * on the console device afterwards, so the caller can go on writing to it.
 */
#include "console/title_box.h"

#include "console/raised_panel.h"

namespace keepsafe {

namespace {

constexpr const char* CreditsText = "BBS Backup & Restore for Renegade";
constexpr std::size_t BoxLineWidth = 75;

std::string PadTo(std::string text, std::size_t width) {
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

const char* const TitleLineText = "KeepSafe Version 4.0a - BBS Backup & Restore for Renegade";
const char* const CreditsLineText = "Written for Renegade sysops - Freely distributed";

std::string VersionLine() {
    return PadTo(std::string(" KeepSafe Version 4.0 - ") + CreditsText, BoxLineWidth);
}

std::string PaddedCreditsLine() {
    return PadTo(std::string(" ") + CreditsLineText, BoxLineWidth);
}

void TitleBox(DosServices& dos, bool lineEndAfterClear) {
    dos.CloseFile(1);
    dos.OpenOutput("CONS:", 1);
    // Wrap on, black, clear (which homes the cursor), black again.
    const std::string clear = "\x1b[?7h\x1b[40m\x1b[2J\x1b[40m";
    if (lineEndAfterClear) {
        dos.WriteLine(1, clear);
    } else {
        dos.WriteText(1, clear);
    }
    // The line end after the clear sequence moves the cursor from the home row to row 2, so the
    // panel starts there: top 2 gives rows 2 to 5, with the texts on 3 and 4.
    const int top = lineEndAfterClear ? 2 : 1;
    PanelSpec panel;
    panel.top = top;
    panel.bottom = top + 3;
    panel.left = 3;
    panel.right = 77;
    panel.texts = {PanelText{top + 1, 6, TitleLineText, 14}, PanelText{top + 2, 6, CreditsLineText, 14}};
    for (const std::string& line : RaisedPanelLines(panel)) dos.WriteLine(1, line);
    dos.WriteLine(1, "\x1b[0m");
}

}  // namespace keepsafe
