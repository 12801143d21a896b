// The console driver: byte streams in, cells out.
#include "console/ansi_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace keepsafe {
namespace {

// Rows and columns count from 1, and colours are DOS palette numbers: 7 on 0 is what a new driver
// writes.
struct Expect {
    int row, column;
    char character;
    int foreground, background;
};

struct Script {
    const char* name;
    std::string input;
    std::vector<Expect> cells;
    int cursorRow = 0, cursorColumn = 0;  // 0: not checked
};

// Each script gets a display and a driver of its own, so no colour, wrap mode or cursor position
// carries over from the script before.
void RunScript(const Script& script) {
    SCOPED_TRACE(script.name);
    Display display;
    AnsiDriver driver(display);
    driver.Write(script.input);
    for (const Expect& e : script.cells) {
        const Cell& cell = display.At(e.row, e.column);
        SCOPED_TRACE("cell " + std::to_string(e.row) + "," + std::to_string(e.column));
        // Where char is signed, '\xdb' is negative and would not equal the stored 219; the cast
        // makes both sides unsigned.
        EXPECT_EQ(cell.character, static_cast<std::uint8_t>(e.character));
        EXPECT_EQ(cell.foreground, e.foreground);
        EXPECT_EQ(cell.background, e.background);
    }
    // The row alone decides whether both cursor values are checked. Zero is free to mean this
    // because positions start at 1.
    if (script.cursorRow != 0) {
        EXPECT_EQ(display.cursorRow, script.cursorRow);
        EXPECT_EQ(display.cursorColumn, script.cursorColumn);
    }
}

// The cursor moves clamp first and the character is written afterwards. In "cursor right stops at
// column 80", 70 + 29 would be 99, so Z lands in column 80 and the wrap then takes the cursor to
// row 2, column 1. In the up and down script, row 10 less 3 is 7, and U moves the column on to 11;
// 30 down stops at row 25 for D, and 99 up stops at row 1 for T in column 12.
TEST(AnsiDriver, CursorAndTextScripts) {
    // The scrolling scripts mark rows to show where they went. L is written on row 25 in blue, the
    // LF moves it to row 24 and "Second" from row 2 to row 1, and M lands on the new blue row.
    // Wrapping out of column 80 of row 25 must scroll in the same way, or B would have no row to
    // go to.
    const std::vector<Script> scripts = {
        {"a character in column 80 takes the cursor to the next row at once",
         "\x1b[1;80HA",
         {{1, 80, 'A', 7, 0}},
         2,
         1},
        {"the next character lands in column 1 of the next row",
         "\x1b[1;80HAB",
         {{1, 80, 'A', 7, 0}, {2, 1, 'B', 7, 0}},
         2,
         2},
        {"wrap on again after wrap off", "\x1b[?7l\x1b[?7h\x1b[3;80HAB", {{4, 1, 'B', 7, 0}}, 4, 2},
        {"with wrap off column 80 is overwritten",
         "\x1b[?7l\x1b[1;79HABC",
         {{1, 79, 'A', 7, 0}, {1, 80, 'C', 7, 0}, {2, 1, ' ', 7, 0}},
         1,
         80},
        {"ESC[2J clears to the background and homes the cursor from row 20",
         "\x1b[20;5HQ\x1b[44m\x1b[2JX",
         {{1, 1, 'X', 7, 1}, {20, 5, ' ', 7, 1}, {25, 80, ' ', 7, 1}},
         1,
         2},
        {"cursor position with both numbers", "\x1b[5;9HA", {{5, 9, 'A', 7, 0}}, 5, 10},
        {"ESC[H goes home", "\x1b[5;9H\x1b[HB", {{1, 1, 'B', 7, 0}}, 1, 2},
        {"a missing row defaults to 1, f works as H", "\x1b[7;7H\x1b[;3fC", {{1, 3, 'C', 7, 0}}, 1, 4},
        {"a missing column defaults to 1", "\x1b[4HD", {{4, 1, 'D', 7, 0}}, 4, 2},
        {"positions beyond the display are clamped", "\x1b[?7l\x1b[99;99HE", {{25, 80, 'E', 7, 0}}, 25, 80},
        {"cursor right stops at column 80", "\x1b[1;70H\x1b[29CZ", {{1, 80, 'Z', 7, 0}}, 2, 1},
        {"cursor right by n", "\x1b[2;1H\x1b[4CZ", {{2, 5, 'Z', 7, 0}}, 2, 6},
        {"ESC[255D goes to column 1", "\x1b[3;50H\x1b[255DQ", {{3, 1, 'Q', 7, 0}}, 3, 2},
        {"cursor left by n", "\x1b[3;50H\x1b[9DQ", {{3, 41, 'Q', 7, 0}}, 3, 42},
        {"cursor up stops at row 1, down at row 25",
         "\x1b[10;10H\x1b[3AU\x1b[30BD\x1b[99AT",
         {{7, 10, 'U', 7, 0}, {25, 11, 'D', 7, 0}, {1, 12, 'T', 7, 0}}},
        {"CR goes to column 1", "AB\rC", {{1, 1, 'C', 7, 0}, {1, 2, 'B', 7, 0}}, 1, 2},
        {"LF goes one row down, same column", "AB\nC", {{2, 3, 'C', 7, 0}}, 2, 4},
        {"BS goes one left, not past column 1", "AB\bC\b\b\b\bD", {{1, 1, 'D', 7, 0}, {1, 2, 'C', 7, 0}}},
        {"CP437 glyph bytes and other control bytes are written as glyphs",
         "\xdb\x1a\x01\xff",
         {{1, 1, '\xdb', 7, 0}, {1, 2, '\x1a', 7, 0}, {1, 3, '\x01', 7, 0}, {1, 4, '\xff', 7, 0}}},
        {"ESC[K clears to the end of the row in the current background",
         "\x1b[44mABCDE\x1b[1;3H\x1b[40m\x1b[K",
         {{1, 1, 'A', 7, 1}, {1, 2, 'B', 7, 1}, {1, 3, ' ', 7, 0}, {1, 80, ' ', 7, 0}},
         1,
         3},
        {"LF at row 25 scrolls, the new row in the current background",
         "\x1b[2;1HSecond\x1b[44m\x1b[25;1HL\r\nM",
         {{1, 1, 'S', 7, 0}, {24, 1, 'L', 7, 1}, {25, 1, 'M', 7, 1}, {25, 2, ' ', 7, 1}, {2, 1, ' ', 7, 0}},
         25,
         2},
        {"wrapping out of column 80 of row 25 scrolls",
         "\x1b[1;1HTop\x1b[2;1HNext\x1b[25;80HAB",
         {{1, 1, 'N', 7, 0}, {24, 80, 'A', 7, 0}, {25, 1, 'B', 7, 0}},
         25,
         2},
        {"unknown sequences are read to their end and ignored",
         "\x1b[5;5HA\x1b[6nB\x1b[=3hC\x1b(BD",
         {{5, 5, 'A', 7, 0}, {5, 6, 'B', 7, 0}, {5, 7, 'C', 7, 0}, {5, 8, 'D', 7, 0}}},
        {"save and restore the cursor", "\x1b[4;4H\x1b[s\x1b[9;9H\x1b[uX", {{4, 4, 'X', 7, 0}}},
    };
    // In the ESC[K script the background turns black before the clear, so columns 3 to 80 come out
    // black while A and B keep their blue, and the cursor stays in column 3.
    for (const Script& script : scripts) RunScript(script);
}

struct Attribute {
    const char* input;
    int foreground, background;
    bool blink;
};

// ANSI and the DOS palette number the colours with red and blue exchanged: 31 gives 4, 34 gives 1,
// 33 gives 6 and 36 gives 3. Bright adds 8, so 1;33 is 6 + 8 = 14 and 1;30 is 8.
TEST(AnsiDriver, AttributesInTheDosPalette) {
    // Bright is kept apart from the colour, so 1;33 and 33;1 both end at 14, and a later 34 alone
    // gives 1 + 8 = 9. Only a 0 parameter, or none at all, takes it off again, which is why 0;36
    // after bright cyan gives 3.
    const std::vector<Attribute> cases = {
        {"\x1b[0mX", 7, 0, false},
        {"\x1b[mX", 7, 0, false},
        {"\x1b[1mX", 15, 0, false},
        {"\x1b[30mX", 0, 0, false},
        {"\x1b[1;30mX", 8, 0, false},
        {"\x1b[31mX", 4, 0, false},
        {"\x1b[32mX", 2, 0, false},
        {"\x1b[33mX", 6, 0, false},
        {"\x1b[1;33mX", 14, 0, false},
        {"\x1b[33;1mX", 14, 0, false},
        {"\x1b[34mX", 1, 0, false},
        {"\x1b[1;34mX", 9, 0, false},
        {"\x1b[35mX", 5, 0, false},
        {"\x1b[36mX", 3, 0, false},
        {"\x1b[1;36mX", 11, 0, false},
        {"\x1b[37mX", 7, 0, false},
        {"\x1b[1;37mX", 15, 0, false},
        {"\x1b[44mX", 7, 1, false},
        {"\x1b[41mX", 7, 4, false},
        {"\x1b[46mX", 7, 3, false},
        {"\x1b[44m\x1b[40mX", 7, 0, false},
        {"\x1b[0;1;33;44mX", 14, 1, false},
        {"\x1b[5;1;33;44mX", 14, 1, true},
        {"\x1b[1;5;33;44m\x1b[0mX", 7, 0, false},
        {"\x1b[1;33m\x1b[34mX", 9, 0, false},  // bright stays on until 0
        {"\x1b[1;36;44m\x1b[0;36mX", 3, 0, false},
        {"\x1b[99;1;33;12;44mX", 14, 1, false},  // unknown parameters are ignored
    };
    for (const Attribute& a : cases) {
        // The input is named without its leading ESC, which a terminal showing the test output
        // would act on.
        SCOPED_TRACE(std::string(a.input + 1));
        Display display;
        AnsiDriver driver(display);
        driver.Write(a.input);
        const Cell& cell = display.At(1, 1);
        EXPECT_EQ(cell.character, 'X');
        EXPECT_EQ(cell.foreground, a.foreground);
        EXPECT_EQ(cell.background, a.background);
        EXPECT_EQ(cell.blink, a.blink);
        // The driver's own idea of the current colours must agree with the cell it has just
        // written.
        EXPECT_EQ(driver.Foreground(), a.foreground);
        EXPECT_EQ(driver.Background(), a.background);
    }
}

TEST(AnsiDriver, SequenceSplitAcrossTwoWritesResumes) {
    const std::string bytes = "\x1b[5;10H\x1b[1;33;44mA\x1b[2;2HB";
    // The split runs from 0 to the full size, so it cuts inside each sequence, between digits as
    // well as after ESC, and also tries an empty first and an empty second write. The driver has
    // to hold its parse state between calls for the results to stay the same.
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
        SCOPED_TRACE("split at " + std::to_string(split));
        Display display;
        AnsiDriver driver(display);
        driver.Write(bytes.substr(0, split));
        driver.Write(bytes.substr(split));
        EXPECT_EQ(display.At(5, 10).character, 'A');
        EXPECT_EQ(display.At(5, 10).foreground, 14);
        EXPECT_EQ(display.At(5, 10).background, 1);
        EXPECT_EQ(display.At(2, 2).character, 'B');
        EXPECT_EQ(display.cursorRow, 2);
        EXPECT_EQ(display.cursorColumn, 3);
    }
}

TEST(AnsiDriver, BellGoesToTheHookAndIsNotWritten) {
    Display display;
    AnsiDriver driver(display);
    int bells = 0;
    driver.onBell = [&bells] { ++bells; };
    // The second bell falls inside a sequence. It must ring without ending the sequence: were the
    // H then taken as text, the row would read "ABH".
    driver.Write("A\aB\x1b[1;1\aH");
    EXPECT_EQ(bells, 2);
    EXPECT_EQ(display.RowText(1).substr(0, 3), "AB ");
}

TEST(AnsiDriver, GarbageNeverCrashesAndTheDriverRecovers) {
    Display display;
    AnsiDriver driver(display);
    // These cover numbers too large for an int, empty and very long parameter lists, minus signs,
    // an ESC inside a sequence and bytes above 127. The last string is given its length of 4
    // because it holds a NUL, where a plain literal would be cut off.
    const std::vector<std::string> nasties = {
        "\x1b[99999999999999999999999;99999999999999H",
        "\x1b[;;;;;;;;;;;;m",
        "\x1b[?",
        "\x1b[" + std::string(5000, '7') + "m",
        "\x1b[-5C\x1b[-3;-2H",
        "\x1b\x1b\x1b[",
        "\x1b[\x80\x81",
        "\x1b[2\x1b[J",
        std::string("\x1b[\0H", 4),
    };
    for (const std::string& n : nasties) driver.Write(n);
    std::uint32_t seed = 12345;
    std::string noise;
    // The seed is fixed, so each run makes the same noise, and the unsigned arithmetic wraps by
    // definition. Two bits being zero picks ESC one time in four, and two other bits pick [ for
    // about a quarter of the rest.
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const auto byte = static_cast<char>(seed >> 24);
        // Plenty of ESC and [ to get into sequences often.
        noise += (seed & 0x300) == 0 ? '\x1b' : (seed & 0x3000) == 0 ? '[' : byte;
    }
    driver.Write(noise);
    // What the noise leaves in the cells is not predicted; only the cursor has to be inside the
    // display, since the next character is written there.
    EXPECT_GE(display.cursorRow, 1);
    EXPECT_LE(display.cursorRow, DisplayRows);
    EXPECT_GE(display.cursorColumn, 1);
    EXPECT_LE(display.cursorColumn, DisplayColumns);

    // A sequence left open ends at the next final byte; after that the driver works as new.
    driver.Write("\x1b[0m\x1b[?7h\x1b[2Jok");
    // The noise may have left any colour, wrap mode or text behind. The blank after "ok" shows
    // that the clear took effect, and the checks below that the colours and the wrap were reset.
    EXPECT_EQ(display.RowText(1).substr(0, 3), "ok ");
    EXPECT_EQ(display.At(1, 1).foreground, 7);
    EXPECT_EQ(display.At(1, 1).background, 0);
    EXPECT_TRUE(driver.WrapOn());
}

}  // namespace
}  // namespace keepsafe
