/*
 * Runs the start-up system information page against a scripted machine and a fake clock, then
 * checks the result cell by cell. Building a DrawnPage does all the work: its constructor draws
 * the page to the end and a display hook saves the splash on the way, so the tests only read what
 * is left. They look at either the final display or the saved splash, through helpers that compare
 * characters and colours together. Rows and columns count from 1, while positions inside a row's
 * string count from 0, which explains the offsets of one throughout.
 */
#include "sysinfo/system_info_screen.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "sysinfo/scripted_machine.h"

namespace keepsafe {
namespace {

using test::ScriptedMachine;

// Kept as a single code page 437 byte, because the expected lines are compared byte for byte with
// what the display holds.
constexpr std::uint8_t Bullet = 254;  // '■'

// The page drawn on a test program with the given machine; the display is also kept as it stood
// when the frame cleared it away, which is the splash of the first pause.
struct DrawnPage {
    // Must stay ahead of program, which is initialised from its path; members are built in
    // declaration order and destroyed in reverse, so the directory also outlives the program.
    test::TempDir dir;
    test::TestProgram program{dir.path()};
    Display splash;
    // Stays negative if the second clear never comes, so the check on the first pause then fails
    // instead of passing on a zero.
    double sleptBeforeFrame = -1;

    // The machine is borrowed, not owned; null selects the test program's own one. A caller that
    // passes its own can read the recorded calls from it afterwards.
    explicit DrawnPage(Machine* machine = nullptr) {
        int clears = 0;
        auto chained = program.console.display.beforeClear;
        // The hook sees the display just before it is wiped. The first clear comes before the
        // splash is drawn and the second makes room for the frame, so only the second is saved.
        // The earlier hook is still called on each clear, so whatever it does goes on working.
        program.console.display.beforeClear = [&, chained](const Display& shown) {
            if (++clears == 2) {
                splash = shown;
                sleptBeforeFrame = program.clock.slept;
            }
            if (chained)
                chained(shown);
        };
        ProgramContext ctx{program.dos, program.console, machine ? *machine : program.machine, {}, {}};
        SystemInfoScreen(ctx);
        // The hook refers to the local counter, which dies with this constructor, so the earlier
        // hook has to be put back before returning.
        program.console.display.beforeClear = chained;
    }
    const Cell& At(int row, int column) const { return program.CellAt(row, column); }
    // Characters of a row from a column on, count of them.
    std::string Text(int row, int column, std::size_t count) const {
        // Column 5 is index 4 of the row string. A count that runs past the end of the row gives a
        // shorter string, which then fails the comparison.
        return program.console.display.RowText(row).substr(static_cast<std::size_t>(column - 1), count);
    }
};

// A blue cell can be made in two ways that look alike: a blank on a blue background, or the full
// block (219) in blue. The colour that doesn't show is ignored in both cases.
bool LooksSolidBlue(const Cell& cell) {
    return (cell.character == ' ' && cell.background == Blue) ||
           (cell.character == 219 && cell.foreground == Blue);
}

void ExpectCell(const Cell& cell, std::uint8_t character, std::uint8_t foreground, std::uint8_t background,
                const std::string& where) {
    EXPECT_EQ(cell.character, character) << where;
    EXPECT_EQ(cell.foreground, foreground) << where;
    EXPECT_EQ(cell.background, background) << where;
}

// Builds the position label for failure messages; without it a failure inside a loop would not
// tell which cell was wrong.
std::string At(int row, int column) {
    return "row " + std::to_string(row) + " column " + std::to_string(column);
}

// An information line: its text from column 5 in yellow on blue, the frame's blue fill after it
// up to the right edge.
void ExpectInformationLine(const DrawnPage& page, int row, const std::string& text) {
    EXPECT_EQ(page.Text(row, 5, text.size()), text) << "row " << row;
    EXPECT_TRUE(LooksSolidBlue(page.At(row, 4))) << At(row, 4);
    // A text of n characters fills columns 5 to 4 + n. The DOS line ending in 6.22 has 25
    // characters with its bullet, so yellow is expected in columns 5 to 29 and plain blue from 30
    // to 77.
    for (int column = 5; column < 5 + static_cast<int>(text.size()); ++column) {
        EXPECT_EQ(page.At(row, column).foreground, Yellow) << At(row, column);
        EXPECT_EQ(page.At(row, column).background, Blue) << At(row, column);
    }
    // The text comparison above covers only the expected length, so this loop is what catches
    // surplus characters after it.
    for (int column = 5 + static_cast<int>(text.size()); column <= 77; ++column)
        EXPECT_TRUE(LooksSolidBlue(page.At(row, column))) << At(row, column);
}

void ExpectRowLeftBlue(const DrawnPage& page, int row) {
    // Columns 3 to 77 are the inside of the frame; its sides stand in columns 2 and 78.
    for (int column = 3; column <= 77; ++column)
        EXPECT_TRUE(LooksSolidBlue(page.At(row, column))) << At(row, column);
}

// The border is two-toned: the top and right edges are light blue, the left and bottom ones black.
// Each corner takes the colour of its horizontal edge, so the top left is light and the bottom
// right dark.
TEST(SystemInfoScreen, FrameOfRowsOneToThirteen) {
    DrawnPage page;
    ExpectCell(page.At(1, 2), 218, LightBlue, Blue, At(1, 2));
    ExpectCell(page.At(1, 78), 191, LightBlue, Blue, At(1, 78));
    ExpectCell(page.At(13, 2), 192, Black, Blue, At(13, 2));
    ExpectCell(page.At(13, 78), 217, Black, Blue, At(13, 78));
    for (int column = 3; column <= 77; ++column) {
        ExpectCell(page.At(1, column), 196, LightBlue, Blue, At(1, column));
        ExpectCell(page.At(13, column), 196, Black, Blue, At(13, column));
    }
    for (int row = 2; row <= 12; ++row) {
        ExpectCell(page.At(row, 2), 179, Black, Blue, At(row, 2));
        ExpectCell(page.At(row, 78), 179, LightBlue, Blue, At(row, 78));
    }
    // The blue fill runs the full width of the screen, so the columns outside the border are blue
    // as well.
    for (int row = 1; row <= 13; ++row)
        for (int column : {1, 79, 80}) EXPECT_TRUE(LooksSolidBlue(page.At(row, column))) << At(row, column);
    for (int row = 11; row <= 12; ++row) ExpectRowLeftBlue(page, row);  // never written
}

TEST(SystemInfoScreen, TitleLinesBelowTheFrame) {
    DrawnPage page;
    const std::string title = "SYSTEMINFO VERSION 1.0 - FOR USE WITH KEEPSAFE 4.x";
    EXPECT_EQ(page.program.Row(14), std::string(14, ' ') + title);
    // The title has 50 characters after 14 blanks, which gives columns 15 to 64.
    for (int column = 15; column <= 64; ++column) {
        EXPECT_EQ(page.At(14, column).foreground, Yellow) << At(14, column);
        EXPECT_EQ(page.At(14, column).background, Black) << At(14, column);
    }
    const std::string credits = page.program.Row(15);
    // Only the start and colour of this line are fixed, not its wording. The assertion ends the
    // test early if the line is too short to reach column 18.
    ASSERT_GT(credits.size(), 18u);
    EXPECT_EQ(credits.find_first_not_of(' '), 17u);  // from column 18
    EXPECT_EQ(page.At(15, 18).foreground, Yellow);
    EXPECT_EQ(page.At(15, 18).background, Black);
    EXPECT_EQ(page.program.Row(16), "");
}

TEST(SystemInfoScreen, InformationLinesOfAPlainDosMachine) {
    DrawnPage page;  // DOS 6.22, an 80386 with an 80387 at 33 MHz, nothing else
    const std::string b(1, static_cast<char>(Bullet));
    ExpectInformationLine(page, 2, b + "Processor         : 80386 at about 33 MHz with 80387 math support");
    ExpectInformationLine(page, 3, b + "DOS version       : 6.22");
    ExpectInformationLine(page, 4, b + "4DOS version      : 4DOS Not loaded");
    ExpectInformationLine(page, 5, b + "DesqView          : Desqview Not Loaded");
    ExpectInformationLine(page, 6, b + "MS Windows        : MS Windows Not Loaded");
    ExpectInformationLine(page, 7, b + "Extended memory (BIOS):  0 Kbytes");
    for (int row = 8; row <= 10; ++row) ExpectRowLeftBlue(page, row);  // no XMS driver

    // Left for whatever the start-up writes next on the Screen.
    EXPECT_EQ(page.program.console.screen.foreground, Yellow);
    EXPECT_EQ(page.program.console.screen.background, Blue);
    // The cursor rests on the row after the last line written: 8 here, and 11 when the three XMS
    // rows are added.
    EXPECT_EQ(page.program.console.display.cursorRow, 8);
    EXPECT_EQ(page.program.console.display.cursorColumn, 1);
    EXPECT_TRUE(page.program.dos.IsOpen(23));
}

TEST(SystemInfoScreen, XmsRowsAndTheNoteCarriedDown) {
    ScriptedMachine machine;
    machine.Dos(20, 10).Xms(0x0300, 1024, 3072);
    // The answer has 0 in the major byte and 2 in the minor one, yet the line must read 2.00:
    // early copies of that release report themselves this way round, so the value needs a case of
    // its own.
    machine.Answer(0x21, 0x2B01, ScriptedMachine::AxBx(0x2B00, 0x0002));  // DESQview 2.00
    // The largest 16-bit value shows that the size is treated as unsigned: it must print as 65535,
    // where a signed reading would give -1.
    Registers bios = ScriptedMachine::Ax(0xFFFF);
    machine.Answer(0x15, 0x8800, bios);
    // With no speed and no coprocessor, both phrases must vanish from the processor line, leaving
    // just "80386".
    machine.mhz = 0;
    machine.coprocessorType = 0;
    DrawnPage page(&machine);

    const std::string b(1, static_cast<char>(Bullet));
    const std::string os2 = "   OS/2 Compatibility Box";
    ExpectInformationLine(page, 2, b + "Processor         : 80386");
    ExpectInformationLine(page, 3, b + "DOS version       : 20.10" + os2);
    ExpectInformationLine(page, 4, b + "4DOS version      : 4DOS Not loaded" + os2);
    ExpectInformationLine(page, 5, b + "DesqView          : 2.00");
    ExpectInformationLine(page, 6, b + "MS Windows        : MS Windows Not Loaded");
    ExpectInformationLine(page, 7, b + "Extended memory (BIOS):  65535 Kbytes");
    ExpectInformationLine(page, 8, b + "Extended memory (XMS) :");
    ExpectInformationLine(page, 9, "                Version: 3.00");
    ExpectInformationLine(page, 10, "                Free   : 3072 Kbytes");
    EXPECT_EQ(page.program.console.display.cursorRow, 11);
    EXPECT_EQ(page.program.console.display.cursorColumn, 1);

    // The probes in the order of the lines: processor class, coprocessor, speed, then DOS,
    // 4DOS, DESQview, Windows, the BIOS and the two XMS questions.
    std::vector<std::pair<int, int>> asked;  // number, AX in (0 for the processor probes)
    // Calls with AX 352Fh, the DOS request for the vector of interrupt 2Fh, are left out whatever
    // their number. For numbers 1 to 3 AX is replaced by 0, so its value in those probes does not
    // affect the comparison.
    for (const test::MachineCall& call : machine.calls)
        if (call.in.ax != 0x352F)
            asked.push_back({call.number, (call.number >= 1 && call.number <= 3) ? 0 : call.in.ax});
    // Number 0 stands for a call into the XMS driver itself, with function 0 for the version and 8
    // for free memory. Each of the two questions repeats the presence check (4300h) and the entry
    // point request (4310h) first. The comparison is exact, so an added, dropped or reordered
    // probe fails.
    const std::vector<std::pair<int, int>> expected = {
        {1, 0},         {2, 0},         {3, 0},         {0x21, 0x3000}, {0x2F, 0xD44D},
        {0x21, 0x2B01}, {0x2F, 0x1600}, {0x15, 0x8800}, {0x2F, 0x4300}, {0x2F, 0x4310},
        {0, 0x0000},    {0x2F, 0x4300}, {0x2F, 0x4310}, {0, 0x0800}};
    EXPECT_EQ(asked, expected);
}

TEST(SystemInfoScreen, TakesBothPauses) {
    DrawnPage page;
    // 2 s to a whole-second deadline (the fake clock starts on a whole second), then 4 s.
    EXPECT_GE(page.sleptBeforeFrame, 2.0);
    // The upper limits matter too: they allow less than one extra second, so a further pause of a
    // second or more would be noticed.
    EXPECT_LT(page.sleptBeforeFrame, 3.0);
    EXPECT_GE(page.program.clock.slept, 6.0);
    EXPECT_LT(page.program.clock.slept, 7.0);
}

// The splash, as it stood during the first pause.

const std::set<std::uint8_t> WordMarkGlyphs = {' ', 210, 214, 199, 208, 211, 186, 196,
                                               191, 217, 218, 194, 193, 180, 179};

// Both end columns are included.
void ExpectRule(const Display& d, int row, int first, int last, std::uint8_t character, std::uint8_t colour) {
    for (int column = first; column <= last; ++column) {
        const Cell& cell = d.At(row, column);
        EXPECT_EQ(cell.character, character) << At(row, column);
        EXPECT_EQ(cell.foreground, colour) << At(row, column);
        EXPECT_EQ(cell.background, Black) << At(row, column);
    }
}

TEST(SystemInfoScreen, SplashWordMarkBetweenItsRules) {
    DrawnPage page;
    const Display& d = page.splash;
    const int rows[] = {2, 3, 4};
    const std::uint8_t colours[] = {LightCyan, Blue, BrightWhite};
    for (int i = 0; i < 3; ++i) {
        const int row = rows[i];
        // The middle rule is longer and double. Row 3 has its rules in columns 13 to 20 and 62 to
        // 69, with blanks at 12 and 70; rows 2 and 4 have theirs in 15 to 20 and 62 to 67, with
        // blanks at 14 and 68.
        const int ruleLength = row == 3 ? 8 : 6;
        const std::uint8_t rule = row == 3 ? 205 : 196;
        ExpectRule(d, row, 21 - ruleLength, 20, rule, colours[i]);
        ExpectRule(d, row, 62, 61 + ruleLength, rule, colours[i]);
        EXPECT_EQ(d.At(row, 21).character, ' ');
        EXPECT_EQ(d.At(row, 61).character, ' ');
        EXPECT_EQ(d.At(row, 20 - ruleLength).character, ' ');
        EXPECT_EQ(d.At(row, 62 + ruleLength).character, ' ');
        for (int column = 22; column <= 60; ++column) {
            const Cell& cell = d.At(row, column);
            EXPECT_EQ(WordMarkGlyphs.count(cell.character), 1u) << At(row, column);
            EXPECT_EQ(cell.foreground, colours[i]) << At(row, column);
            EXPECT_EQ(cell.background, Black) << At(row, column);
        }
    }
    // Eight letters of four columns, a blank column between two letters, none blank all through.
    for (int letter = 0; letter < 8; ++letter) {
        // Letters start every five columns, from 22 for the first to 57 for the eighth, which ends
        // at 60. That is 8 times 4 columns plus 7 gaps, 39 in all.
        const int first = 22 + 5 * letter;
        // Collected over all three rows, since a letter may be blank on one of them.
        bool inked = false;
        for (int row : rows) {
            for (int column = first; column < first + 4; ++column)
                inked |= d.At(row, column).character != ' ';
            if (letter < 7) {
                EXPECT_EQ(d.At(row, first + 4).character, ' ') << At(row, first + 4);
            }
        }
        EXPECT_TRUE(inked) << "letter " << letter;
    }
    for (int column = 22; column <= 60; column += 5)  // each letter stands on a double stroke
        EXPECT_NE(d.At(2, column).character, ' ') << At(2, column);
}

// A credits line: where it begins and ends, and its colours mirrored about its middle, changing
// inside words.
void ExpectCreditsLine(const Display& d, int row, int firstColumn,
                       const std::vector<std::uint8_t>& runColours) {
    const std::string text = d.RowText(row);
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    // An empty row must stop here: both ends would be npos and the loop below could never pass its
    // last index. It leaves only this helper, and the calling test goes on.
    ASSERT_NE(first, std::string::npos) << "row " << row;
    EXPECT_EQ(static_cast<int>(first) + 1, firstColumn) << "row " << row;
    std::vector<std::uint8_t> runs;
    bool changesInAWord = false;
    for (std::size_t i = first; i <= last; ++i) {
        const Cell& cell = d.At(row, static_cast<int>(i) + 1);
        // The index is reflected about the middle: if the text ran from 23 to 55, index 24 would
        // be paired with 54. Blanks between words are compared as well, so they must carry the
        // colour of their run.
        const Cell& mirror = d.At(row, static_cast<int>(first + last - i) + 1);
        EXPECT_EQ(cell.foreground, mirror.foreground) << At(row, static_cast<int>(i) + 1);
        EXPECT_EQ(cell.background, Black);
        if (runs.empty() || runs.back() != cell.foreground) {
            // Looking at the previous character stays within the text, because a run has already
            // been recorded and i is therefore past the first character.
            if (!runs.empty() && text[i] != ' ' && text[i - 1] != ' ')
                changesInAWord = true;
            runs.push_back(cell.foreground);
        }
    }
    EXPECT_EQ(runs, runColours) << "row " << row;
    EXPECT_TRUE(changesInAWord) << "row " << row;
}

TEST(SystemInfoScreen, SplashCreditsInMirroredColourRuns) {
    DrawnPage page;
    const Display& d = page.splash;
    const std::vector<std::uint8_t> five = {Blue, LightCyan, BrightWhite, LightCyan, Blue};
    ExpectCreditsLine(d, 5, 24, five);
    ExpectCreditsLine(d, 6, 30, {LightCyan, BrightWhite, LightCyan});
    ExpectCreditsLine(d, 9, 26, five);
    ExpectCreditsLine(d, 11, 22, five);
    EXPECT_NE(d.RowText(5).find("4.0"), std::string::npos);  // the line with the version
    for (int row : {1, 7, 8, 10, 12, 13}) EXPECT_EQ(d.RowText(row), std::string(80, ' ')) << "row " << row;
}

TEST(SystemInfoScreen, SplashSmallMarkAndItsCredits) {
    DrawnPage page;
    const Display& d = page.splash;
    for (int row = 14; row <= 16; ++row) {
        std::vector<std::uint8_t> groups;
        bool inked = false;
        for (int column = 1; column <= 22; ++column) {
            const Cell& cell = d.At(row, column);
            // Column 22 must stay blank to keep the mark apart from the credits that begin in
            // column 23.
            if (column < 5 || column > 21) {
                EXPECT_EQ(cell.character, ' ') << At(row, column);
                continue;
            }
            EXPECT_TRUE(cell.character == ' ' || cell.character == 223 || cell.character == 219)
                << At(row, column);
            // A blank shows no foreground, so its colour is not counted towards the groups.
            if (cell.character == ' ')
                continue;
            inked = true;
            if (groups.empty() || groups.back() != cell.foreground)
                groups.push_back(cell.foreground);
        }
        EXPECT_TRUE(inked) << "row " << row;
        // Left to right the groups keep the order blue, light cyan, cyan, bright white.
        const std::vector<std::uint8_t> order = {Blue, LightCyan, Cyan, BrightWhite};
        // Never moved back within a row, so the colours must follow the order but may skip some.
        // Blue then cyan passes, going from 0 to 2; cyan then blue runs to 4 and fails. Skipped
        // colours are why the three rows are also checked together below.
        std::size_t at = 0;
        for (std::uint8_t colour : groups) {
            while (at < order.size() && order[at] != colour) ++at;
            EXPECT_LT(at, order.size()) << "row " << row;
        }
    }
    // Across the three rows every group has ink.
    std::set<std::uint8_t> inkColours;
    for (int row = 14; row <= 16; ++row)
        for (int column = 5; column <= 21; ++column)
            if (d.At(row, column).character != ' ')
                inkColours.insert(d.At(row, column).foreground);
    EXPECT_EQ(inkColours, (std::set<std::uint8_t>{Blue, LightCyan, Cyan, BrightWhite}));

    // The search starts at index 21, which is column 22, and must stop at index 22, which is
    // column 23.
    EXPECT_EQ(d.RowText(14).find_first_not_of(' ', 21), 22u);  // credits from column 23
    EXPECT_EQ(d.At(14, 23).foreground, BrightWhite);
    // Columns 22 to 27 are blank, so this line starts in column 28, level with the rule under it.
    EXPECT_EQ(d.RowText(15).substr(21, 6), std::string(6, ' '));
    EXPECT_NE(d.At(15, 28).character, ' ');
    EXPECT_EQ(d.At(15, 28).foreground, BrightWhite);
    ExpectRule(d, 16, 28, 67, 205, BrightWhite);
    // The rule ends in column 67, and the remaining 13 columns up to 80 stay blank.
    EXPECT_EQ(d.RowText(16).substr(67), std::string(13, ' '));
    EXPECT_EQ(d.cursorRow, 17);
    EXPECT_EQ(d.cursorColumn, 1);
}

}  // namespace
}  // namespace keepsafe
