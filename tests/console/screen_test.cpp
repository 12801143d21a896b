// The Screen's direct writes, and how they share the display with the console driver.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/terminal.h"

namespace keepsafe {
namespace {

// gtest builds a new fixture for each test, so every test starts with a display of its own. The
// terminal is declared before the console because the console is constructed on it and must be
// destroyed first.
struct ScreenTest : ::testing::Test {
    NullTerminal terminal;
    Console console{terminal};
    const Cell& At(int row, int column) const { return console.display.At(row, column); }
    // Trailing blanks are cut so that an expectation holds just the visible text. A row of
    // coloured blanks therefore reads as "" too; its colours have to be checked through At.
    std::string Row(int row) const {
        std::string text = console.display.RowText(row);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
};

// A, B and C fill columns 78 to 80 of row 3; D and E go to columns 1 and 2 of row 4 in the same
// colours, which leaves the cursor at column 3.
TEST_F(ScreenTest, WriteTextContinuesOnTheNextRowPastColumn80) {
    SetColour(console, 14, 1);
    MoveCursor(console, 3, 78);
    WriteText(console, "ABCDE");
    EXPECT_EQ(Row(3), std::string(77, ' ') + "ABC");
    EXPECT_EQ(Row(4), "DE");
    EXPECT_EQ(At(4, 2).foreground, 14);
    EXPECT_EQ(At(4, 2).background, 1);
    EXPECT_EQ(console.display.cursorRow, 4);
    EXPECT_EQ(console.display.cursorColumn, 3);
}

TEST_F(ScreenTest, BelowThePageIsTheRowAfterItsLastTextOrColouredCell) {
    struct Case {
        const char* what;
        int textRow;      // a row with text on black, 0 for none
        int colouredRow;  // a row of blanks on blue, 0 for none
        int cursorRow;    // where the cursor stood (inside a panel, say)
        int expectedRow;
    };
    // The expected row is the lower of the two used rows plus one: text on 10 and blue blanks on
    // 20 give 21, wherever the cursor stood. Text on row 25 leaves no row below it, so the page
    // scrolls and the cursor stays on 25.
    const Case cases[] = {
        {"a blank display", 0, 0, 12, 1},
        {"text down to row 15, cursor inside it on row 8", 15, 0, 8, 16},
        {"blanks on blue lower than the text", 10, 20, 8, 21},
        {"text on row 25: scrolled by one", 25, 0, 8, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NullTerminal term;
        // A console for each case, since cells left by the case before would count as part of the
        // page.
        Console here{term};
        if (c.textRow) {
            MoveCursor(here, c.textRow, 5);
            WriteText(here, "PAGE");
        }
        if (c.colouredRow) {
            SetColour(here, LightGrey, Blue);
            MoveCursor(here, c.colouredRow, 30);
            WriteText(here, "   ");
        }
        // Yellow on blue is set so that the light grey on black expected below can come only from
        // PlaceCursorBelowPage.
        SetColour(here, Yellow, Blue);
        MoveCursor(here, c.cursorRow, 10);
        PlaceCursorBelowPage(here);
        EXPECT_EQ(here.display.cursorRow, c.expectedRow);
        EXPECT_EQ(here.display.cursorColumn, 1);
        EXPECT_EQ(here.screen.foreground, LightGrey);
        EXPECT_EQ(here.screen.background, Black);
        WriteText(here, "KeepSafe: failure");
        // The message takes 17 columns, so column 18 is the first it leaves alone. From there on
        // the row must hold default cells, with no blue carried over from the page.
        for (int column = 18; column <= DisplayColumns; ++column)
            EXPECT_EQ(here.display.At(c.expectedRow, column), Cell{}) << column;
        if (c.textRow == 25) {
            // Text written at column 5 starts at index 4 of the row's text.
            EXPECT_EQ(here.display.RowText(24).substr(4, 4), "PAGE");  // the page moved up a row
        }
    }
}

// Ending a line on row 25 scrolls the display by one: "last" is then found on row 24, and "first
// row", written on row 1 as a marker, is lost.
TEST_F(ScreenTest, WriteLineMovesToTheNextRowAndScrollsAtTheBottom) {
    MoveCursor(console, 1, 1);
    WriteText(console, "first row");
    SetColour(console, 7, 1);
    MoveCursor(console, 25, 10);
    WriteLine(console, "last");
    EXPECT_EQ(Row(24), std::string(9, ' ') + "last");
    EXPECT_EQ(Row(25), "");
    EXPECT_EQ(At(25, 40).background, 1);  // the new row in the Screen's background
    EXPECT_EQ(Row(1), "");                // the first row has gone up
    EXPECT_EQ(console.display.cursorRow, 25);
    EXPECT_EQ(console.display.cursorColumn, 1);

    // Above the bottom row nothing scrolls; the cursor goes to column 1, not back to column 4
    // where the line began.
    MoveCursor(console, 3, 4);
    WriteLine(console, "x");
    EXPECT_EQ(console.display.cursorRow, 4);
    EXPECT_EQ(console.display.cursorColumn, 1);
}

// The 80 characters already carry the text to the end of row 3. The line end must not add a second
// move, which would leave the cursor on row 5 and an empty row between.
TEST_F(ScreenTest, AFullRowLineEndsOnTheNextRowOnly) {
    MoveCursor(console, 3, 1);
    WriteLine(console, std::string(80, '='));
    EXPECT_EQ(console.display.cursorRow, 4);
    EXPECT_EQ(console.display.cursorColumn, 1);
    EXPECT_EQ(Row(4), "");
}

TEST_F(ScreenTest, SetColourWithoutBackgroundKeepsIt) {
    SetColour(console, 14, 1);
    SetColour(console, 3);
    WriteText(console, "a");
    // 30 is 16 + 14: the 16 turns blinking on and the 14 remains as the foreground.
    SetColour(console, 30);
    WriteText(console, "b");
    EXPECT_EQ(At(1, 1).foreground, 3);
    EXPECT_EQ(At(1, 1).background, 1);
    EXPECT_FALSE(At(1, 1).blink);
    EXPECT_EQ(At(1, 2).foreground, 14);  // 30 is yellow blinking
    EXPECT_EQ(At(1, 2).background, 1);
    EXPECT_TRUE(At(1, 2).blink);
}

TEST_F(ScreenTest, ClearScreenFillsTheBackgroundAndHomesTheCursor) {
    console.WriteConsole("\x1b[44m");  // the driver's colours do not count
    SetColour(console, 15, 3);
    MoveCursor(console, 12, 40);
    WriteText(console, "gone");
    ClearScreen(console);
    // Row compares characters only, so the background is checked as well, at both edges of each
    // row.
    for (int row = 1; row <= DisplayRows; ++row) {
        EXPECT_EQ(Row(row), "");
        EXPECT_EQ(At(row, 1).background, 3);
        EXPECT_EQ(At(row, 80).background, 3);
    }
    EXPECT_EQ(console.display.cursorRow, 1);
    EXPECT_EQ(console.display.cursorColumn, 1);
}

// Each side keeps its own colours while both write at the one cursor: A, B and C land in columns
// 5, 6 and 7. C is red on black again, although B was written in yellow on blue between them. The
// sequence's 31 is red, which the display numbers 4.
TEST_F(ScreenTest, ScreenAndDriverColoursAreIndependentButShareTheCursor) {
    SetColour(console, 14, 1);
    console.WriteConsole("\x1b[5;5H\x1b[0;31mA");
    WriteText(console, "B");
    console.WriteConsole("C");
    EXPECT_EQ(Row(5), "    ABC");
    EXPECT_EQ(At(5, 5).foreground, 4);
    EXPECT_EQ(At(5, 5).background, 0);
    EXPECT_EQ(At(5, 6).foreground, 14);
    EXPECT_EQ(At(5, 6).background, 1);
    EXPECT_EQ(At(5, 7).foreground, 4);
    EXPECT_EQ(At(5, 7).background, 0);
    EXPECT_EQ(console.screen.foreground, 14);
    EXPECT_EQ(console.ansi.Foreground(), 4);
}

// The escape byte and the three characters after it each take a cell, so the text reads back
// unchanged and nothing is cleared.
TEST_F(ScreenTest, TheScreenInterpretsNoEscapeSequences) {
    WriteText(console, "\x1b[2J");
    EXPECT_EQ(Row(1), "\x1b[2J");
}

// A number that is not negative gets a blank where the minus sign would stand. INT32_MIN is among
// the cases because its positive counterpart does not fit in 32 bits.
TEST(NumberText, SignDigitsAndOneBlank) {
    const struct {
        std::int32_t number;
        const char* text;
    } cases[] = {
        {4000000, " 4000000 "},      {-5, "-5 "}, {0, " 0 "}, {INT32_MIN, "-2147483648 "},
        {INT32_MAX, " 2147483647 "},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberText(c.number), c.text) << c.number;
}

// Every output operation brings the terminal up to date.
struct CountingTerminal : NullTerminal {
    int shows = 0;
    void Show(const Display&) override { ++shows; }
};

TEST(ScreenShow, EveryOperationShowsTheDisplay) {
    CountingTerminal terminal;
    Console console(terminal);
    // The count is taken anew before each operation, so shows made by the constructor or an
    // earlier step cannot satisfy a later check. An operation may show the display more than once.
    int before = terminal.shows;
    ClearScreen(console);
    EXPECT_GT(terminal.shows, before);
    before = terminal.shows;
    WriteText(console, "x");
    EXPECT_GT(terminal.shows, before);
    before = terminal.shows;
    WriteLine(console, "x");
    EXPECT_GT(terminal.shows, before);
    before = terminal.shows;
    MoveCursor(console, 2, 2);
    EXPECT_GT(terminal.shows, before);
    before = terminal.shows;
    console.WriteConsole("y");
    EXPECT_GT(terminal.shows, before);
}

}  // namespace
}  // namespace keepsafe
