/*
 * Checks the backup screens cell by cell on a simulated display. Each test starts from a fresh
 * tree whose program has its title box drawn, calls the page functions and reads back characters
 * and colours, with rows and columns counted from 1. The status page test first fills the lower
 * rows with a marker to show what the page leaves alone, while the gauge test builds up its state
 * over successive archives.
 */
#include "backup/backup_pages.h"

#include <gtest/gtest.h>

#include "backup/archive_set.h"
#include "backup/backup_fixture.h"
#include "console/screen.h"

namespace keepsafe {
namespace {

using test::BackupTree;

constexpr std::uint8_t Square = 254, Solid = 219;

// Blinking is not part of the comparison, so a test that cares about it looks at the cell itself.
struct Expected {
    std::uint8_t character;
    std::uint8_t foreground;
    std::uint8_t background;
};

class BackupPagesTest : public ::testing::Test {
  protected:
    BackupTree tree;
    test::TestProgram& program = tree.program();
    ProgramContext& ctx = tree.ctx();
    const Cell Marker{'.', LightGrey, Black, false};

    const Cell& At(int row, int column) const { return program.CellAt(row, column); }
    void ExpectCell(int row, int column, Expected e) const {
        const Cell& cell = At(row, column);
        EXPECT_EQ(cell.character, e.character) << "row " << row << " column " << column;
        EXPECT_EQ(cell.foreground, e.foreground) << "row " << row << " column " << column;
        EXPECT_EQ(cell.background, e.background) << "row " << row << " column " << column;
    }
    // The text goes through uint8_t because char may be signed: '\xFE' would otherwise be -2 and
    // not match the stored 254.
    void ExpectText(int row, int column, const std::string& text, int foreground, int background) const {
        for (std::size_t i = 0; i < text.size(); ++i)
            ExpectCell(row, column + static_cast<int>(i),
                       {static_cast<std::uint8_t>(text[i]), static_cast<std::uint8_t>(foreground),
                        static_cast<std::uint8_t>(background)});
    }
    // Marks rows 5-25 so that the cells the page passes over can be told from those it writes.
    void MarkLowerRows() {
        for (int row = 5; row <= DisplayRows; ++row)
            for (int column = 1; column <= DisplayColumns; ++column)
                program.console.display.At(row, column) = Marker;
    }
    bool Marked(int row, int column) const { return At(row, column) == Marker; }
};

TEST_F(BackupPagesTest, StatusPageDrawsItsPanelsAndPassesOverTheRest) {
    std::vector<std::string> titleRows;
    for (int row = 1; row <= 4; ++row) titleRows.push_back(program.console.display.RowText(row));
    MarkLowerRows();

    ShowStatusPage(ctx);

    for (int row = 1; row <= 4; ++row) EXPECT_EQ(program.console.display.RowText(row), titleRows[row - 1]);
    for (int column = 1; column <= DisplayColumns; ++column) {
        EXPECT_TRUE(Marked(5, column) && Marked(6, column) && Marked(18, column)) << column;
        // The two headings: STATUS takes the 6 columns from 21 to 26, and the 25 characters of the
        // other run from 33 to 57.
        const bool written = (column >= 21 && column <= 26) || (column >= 33 && column <= 57);
        EXPECT_EQ(Marked(7, column), !written) << "row 7 column " << column;
    }
    for (int row = 8; row <= 21; ++row) {
        if (row == 18)
            continue;
        for (int column = 1; column <= DisplayColumns; ++column) {
            const bool written = column >= 20 && column <= 64;
            EXPECT_EQ(Marked(row, column), !written) << "row " << row << " column " << column;
        }
    }
    ExpectText(7, 21, "STATUS", Yellow, Black);
    ExpectText(7, 33, "Directory Begin Processed", Yellow, Black);

    // The two raised panels of rows 8-17 and the black gap between them.
    for (const auto& [left, right] : {std::pair{20, 28}, std::pair{30, 64}}) {
        // The frame stands one column inside the blue area, so the left panel (20 to 28) has its
        // corners in columns 21 and 27. Top and right edges are light blue, left and bottom ones
        // black.
        ExpectCell(8, left + 1, {218, LightBlue, Blue});
        ExpectCell(8, left + 2, {196, LightBlue, Blue});
        ExpectCell(8, right - 1, {191, LightBlue, Blue});
        ExpectCell(17, left + 1, {192, Black, Blue});
        ExpectCell(17, right - 2, {196, Black, Blue});
        ExpectCell(17, right - 1, {217, Black, Blue});
        for (int row = 8; row <= 17; ++row) {
            EXPECT_EQ(At(row, left).background, Blue);
            EXPECT_EQ(At(row, right).background, Blue);
            EXPECT_EQ(At(row, 29).background, Black);
            EXPECT_EQ(At(row, 29).character, ' ');
        }
        for (int row = 9; row <= 16; ++row) {
            ExpectCell(row, left + 1, {179, Black, Blue});
            ExpectCell(row, right - 1, {179, LightBlue, Blue});
            for (int column = left + 2; column <= right - 2; ++column) {
                EXPECT_EQ(At(row, column).character, ' ');
                EXPECT_EQ(At(row, column).background, Blue);
            }
        }
    }

    // The gauge panel with its scale.
    ExpectCell(19, 21, {218, LightBlue, Blue});
    ExpectCell(21, 63, {217, Black, Blue});
    ExpectCell(20, 21, {179, Black, Blue});
    ExpectCell(20, 63, {179, LightBlue, Blue});
    EXPECT_EQ(At(20, 22).character, ' ');
    EXPECT_EQ(At(20, 22).background, Blue);
    EXPECT_EQ(At(20, 62).character, ' ');
    EXPECT_EQ(At(20, 62).background, Blue);
    // Laid out from column 23: 0 in 23, squares in 24 to 39, 50 in 40 and 41, squares in 42 to 58,
    // 100 in 59 to 61.
    const std::string scale = "0" + std::string(16, '\xFE') + "50" + std::string(17, '\xFE') + "100";
    ExpectText(20, 23, scale, Yellow, Blue);
    EXPECT_EQ(program.console.display.cursorRow, 23);
    EXPECT_EQ(program.console.display.cursorColumn, 1);
}

// The page is drawn once, before the loop, so the gauge pieces add up in the order of ArchiveSets
// and the checks after the loop see their sum.
TEST_F(BackupPagesTest, StatusLinesAndGaugeFollowTheArchives) {
    ShowStatusPage(ctx);
    for (std::size_t i = 0; i < ArchiveSets.size(); ++i) {
        const ArchiveSet& set = ArchiveSets[i];
        SCOPED_TRACE(set.ArchiveName);
        // Blinking is added to the colour but read back as the cell's own flag, so the foreground
        // still compares equal to Yellow.
        ShowArchiveStatus(ctx, set.StatusRow, set.RowText, "Zip", Yellow + Blinking);
        ExpectText(set.StatusRow, 32, set.RowText, LightCyan, Blue);
        ExpectText(set.StatusRow, 23, "Zip", Yellow, Blue);
        EXPECT_TRUE(At(set.StatusRow, 23).blink);

        // The two trailing blanks matter: Zip fills columns 23 to 25, and OK alone would leave the
        // p standing. At four characters the text reaches column 26, the last one checked for
        // blinking.
        ShowArchiveStatus(ctx, set.StatusRow, set.RowText, "OK  ", BrightWhite);
        ExpectText(set.StatusRow, 23, "OK  ", BrightWhite, Blue);
        for (int column = 23; column <= 26; ++column) EXPECT_FALSE(At(set.StatusRow, column).blink);
        AdvanceGauge(ctx, set.GaugeColumn, set.GaugeLength);

        // Three pieces together fill 19 cells, columns 24 to 42. Column 43 must still be a square,
        // which shows that the gauge has not run ahead.
        if (i == 2) {
            // The third piece covers the "50".
            ExpectText(20, 24, std::string(19, '\xDB'), Yellow, Blue);
            ExpectCell(20, 23, {'0', Yellow, Blue});
            ExpectCell(20, 43, {Square, Yellow, Blue});
        }
    }
    // The full gauge is 35 cells, 24 to 58, so it stops just before the 100 and leaves the 0 in
    // column 23 uncovered.
    ExpectText(20, 24, std::string(35, '\xDB'), Yellow, Blue);
    ExpectText(20, 23, "0", Yellow, Blue);
    ExpectText(20, 59, "100", Yellow, Blue);
    EXPECT_EQ(At(20, 58).character, Solid);

    // The longest label ends in column 56, inside the directory panel.
    ExpectCell(9, 56, {'y', LightCyan, Blue});
    EXPECT_EQ(At(9, 57).character, ' ');
    EXPECT_EQ(At(9, 57).background, Blue);
    ExpectCell(9, 63, {179, LightBlue, Blue});
    // The status panel's right edge stands beside "OK  ".
    ExpectCell(9, 27, {179, LightBlue, Blue});
}

TEST_F(BackupPagesTest, CompletionPageFillsTheDisplayInYellowOnBlue) {
    SetColour(program.console, Yellow, Blue);  // as every run leaves the Screen
    ShowCompletionPage(ctx);

    for (int row = 1; row <= DisplayRows; ++row)
        for (int column = 1; column <= DisplayColumns; ++column) EXPECT_EQ(At(row, column).background, Blue);
    for (int row = 1; row <= 5; ++row)
        for (int column = 1; column <= 80; ++column)
            if (At(row, column).character != ' ') {
                EXPECT_EQ(At(row, column).foreground, Yellow) << "row " << row << " column " << column;
            }

    // Pins the emblem's extent on one row: blanks before first, a visible character at both first
    // and last, and between them full blocks (219), upper half blocks (223) or blanks. What
    // follows last is not looked at.
    auto emblem = [&](int row, int first, int last) {
        for (int column = 1; column < first; ++column) EXPECT_EQ(At(row, column).character, ' ');
        for (int column = first; column <= last; ++column) {
            const std::uint8_t c = At(row, column).character;
            EXPECT_TRUE(c == 219 || c == 223 || c == ' ') << "row " << row << " column " << column;
        }
        EXPECT_NE(At(row, first).character, ' ');
        EXPECT_NE(At(row, last).character, ' ');
    };
    emblem(1, 4, 20);
    emblem(2, 5, 20);
    emblem(3, 4, 17);
    // Row leaves off trailing blanks, so the length is the column of the last visible character.
    EXPECT_EQ(program.Row(1).size(), 66u);
    EXPECT_EQ(program.Row(2).size(), 67u);
    // The row's own first 17 characters go into the expected value because emblem has already
    // checked them. This fixes the rest: 9 blanks, then a 40-character double line from column 27
    // to 66.
    EXPECT_EQ(program.Row(3), program.Row(3).substr(0, 17) + std::string(9, ' ') + std::string(40, '\xCD'));
    EXPECT_EQ(program.Row(4), "");
    EXPECT_EQ(program.Row(5), "  Your Backup is now complete and we thank you for using Norva Software");
    EXPECT_EQ(program.console.display.cursorRow, 6);
    EXPECT_EQ(program.console.display.cursorColumn, 1);
}

}  // namespace
}  // namespace keepsafe
