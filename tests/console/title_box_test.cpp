// The title panel on the console channel, for both of its callers; and the version texts.
#include "console/title_box.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::TestProgram;

// Rows and columns count from 1, as on the display. The character is unsigned so that box-drawing
// codes such as 218 keep their value instead of turning negative.
struct Expected {
    int row, column;
    unsigned char character;
    int foreground, background;
};

// Takes the panel's first row, so the same table serves both positions. The panel covers four rows
// and columns 3 to 77, with its frame at columns 4 and 76; samples outside those columns must have
// a black background.
void CheckPanel(const TestProgram& program, int top) {
    const Expected cells[] = {
        {top, 1, ' ', 7, 0},       {top, 2, ' ', 7, 0},
        {top, 3, ' ', 1, 1},       {top, 4, 218, 9, 1},
        {top, 5, 196, 9, 1},       {top, 75, 196, 9, 1},
        {top, 76, 191, 9, 1},      {top, 77, ' ', 1, 1},
        {top, 78, ' ', 7, 0},      {top + 1, 3, ' ', 1, 1},
        {top + 1, 4, 179, 0, 1},   {top + 1, 5, ' ', 14, 1},
        {top + 1, 6, 'K', 14, 1},  {top + 1, 76, 179, 9, 1},
        {top + 1, 77, ' ', 1, 1},  {top + 2, 6, static_cast<unsigned char>(CreditsLineText[0]), 14, 1},
        {top + 2, 75, ' ', 14, 1}, {top + 2, 76, 179, 9, 1},
        {top + 3, 4, 192, 0, 1},   {top + 3, 40, 196, 0, 1},
        {top + 3, 76, 217, 0, 1},  {top + 3, 77, ' ', 1, 1},
        {top + 3, 80, ' ', 7, 0},
    };
    for (const Expected& e : cells) {
        const Cell& cell = program.CellAt(e.row, e.column);
        SCOPED_TRACE("cell " + std::to_string(e.row) + "," + std::to_string(e.column));
        EXPECT_EQ(cell.character, e.character);
        EXPECT_EQ(cell.background, e.background);
        if (e.character != ' ' || e.background == 0)
            continue;  // a blank's foreground does not show
        EXPECT_EQ(cell.foreground, e.foreground);
    }
    // Offset 5 is column 6, where the text begins. It is padded to 70 columns, up to column 75,
    // and the frame's right side (0xb3, code 179) follows at column 76. A text longer than 70
    // would wrap the unsigned subtraction to a huge length; the VersionTexts test below guards
    // that limit.
    EXPECT_EQ(program.Row(top + 1).substr(5),
              std::string(TitleLineText) + std::string(70 - std::strlen(TitleLineText), ' ') + "\xb3");
    EXPECT_EQ(program.Row(top + 2).substr(5),
              std::string(CreditsLineText) + std::string(70 - std::strlen(CreditsLineText), ' ') + "\xb3");
}

TEST(TitleBox, OnRowsOneToFourForTheRunTitleAndTheMenu) {
    test::TempDir dir;
    TestProgram program(dir.path());
    // Text far below the panel and a blue driver background are left behind first. A black, empty
    // row 20 afterwards shows that the box clears the whole display and resets the colours before
    // doing so.
    program.console.WriteConsole("\x1b[20;1Hleft over\x1b[44m");
    TitleBox(program.dos, false);
    CheckPanel(program, 1);
    EXPECT_EQ(program.Row(5), "");
    EXPECT_EQ(program.Row(20), "");
    EXPECT_EQ(program.CellAt(20, 1).background, 0);
    // The panel ends on row 4 and row 5 stays blank, so the next output starts on row 6.
    EXPECT_EQ(program.console.display.cursorRow, 6);
    EXPECT_EQ(program.console.display.cursorColumn, 1);
    EXPECT_TRUE(program.dos.IsOpen(1));
    // The console driver is left at its reset colours.
    EXPECT_EQ(program.console.ansi.Foreground(), 7);
    EXPECT_EQ(program.console.ansi.Background(), 0);
}

// The flag moves everything down by one row: row 1 is blank, the panel is on rows 2 to 5 and the
// cursor ends on row 7 instead of 6.
TEST(TitleBox, OnRowsTwoToFiveWithTheLineEndOfTheHelpPage) {
    test::TempDir dir;
    TestProgram program(dir.path());
    TitleBox(program.dos, false);  // channel 1 already open: it is closed and opened again
    TitleBox(program.dos, true);
    EXPECT_EQ(program.Row(1), "");
    CheckPanel(program, 2);
    EXPECT_EQ(program.Row(6), "");
    EXPECT_EQ(program.console.display.cursorRow, 7);
    EXPECT_EQ(program.console.display.cursorColumn, 1);
}

// Searching backwards from position 0 can match only at the very beginning, so rfind serves as a
// prefix test here. The version line's prefix has 24 characters, which is why the search for a
// credits text starts at offset 24.
TEST(VersionTexts, LengthsAndBeginnings) {
    EXPECT_EQ(std::string(TitleLineText).rfind("KeepSafe Version 4.0a", 0), 0u);
    EXPECT_LE(std::strlen(TitleLineText), 70u);
    EXPECT_LE(std::strlen(CreditsLineText), 70u);
    const std::string version = VersionLine();
    EXPECT_EQ(version.size(), 75u);
    EXPECT_EQ(version.rfind(" KeepSafe Version 4.0 - ", 0), 0u);
    EXPECT_NE(version.find_first_not_of(' ', 24), std::string::npos);  // a credits text follows
    const std::string credits = PaddedCreditsLine();
    EXPECT_EQ(credits.size(), 75u);
    // One leading blank, the text and 74 minus its length in blanks add up to 75, whatever the
    // text's length up to 74.
    EXPECT_EQ(credits, (" " + std::string(CreditsLineText)).append(74 - std::strlen(CreditsLineText), ' '));
}

}  // namespace
}  // namespace keepsafe
