// The panel style, and its encoding for the console channel read back by the console driver.
#include "console/raised_panel.h"

#include <gtest/gtest.h>

#include <string>

#include "console/ansi_driver.h"

namespace keepsafe {
namespace {

// Follows a panel from its description to the screen. The description becomes rows of cells, the
// rows become lines of text with escape sequences, and the console driver reads those lines back
// into a display. The first two tests check the encoding and the cells separately against fixed
// values. The last one compares the display with the cells, so the encoder and the driver must
// agree on colours, blinking and position.
TEST(EncodeCells, AttributeWhereTheColourChangesAndOnTheFirstCell) {
    const CellRow cells = {{'A', 14, 1}, {'B', 14, 1}, {'C', 0, 1}, {'D', 9, 1}, {'E', 30, 0}, {'F', 3, 4}};
    EXPECT_EQ(EncodeCells(cells),
              "\x1b[0;1;33;44mAB\x1b[0;30;44mC\x1b[0;1;34;44mD\x1b[0;1;5;33;40mE\x1b[0;36;41mF");
}

TEST(RaisedPanel, EdgesSidesAndText) {
    PanelSpec panel;
    // Both ends count: rows 3 to 6 give 4 rows, and columns 10 to 40 give 31 cells in each.
    panel.top = 3, panel.bottom = 6, panel.left = 10, panel.right = 40;
    // The second text has room only from column 35 to 38, inside the frame line at 39, so just
    // "cut " is left. The third lies on the top edge and is dropped.
    panel.texts = {PanelText{4, 13, "Hello", 14}, PanelText{5, 35, "cut at the frame", 11},
                   PanelText{3, 20, "not on an edge", 14}};
    const std::vector<CellRow> rows = RaisedPanel(panel);
    ASSERT_EQ(rows.size(), 4u);
    for (const CellRow& row : rows) {
        ASSERT_EQ(row.size(), 31u);
        for (const PanelCell& cell : row) EXPECT_EQ(cell.background, 1);
    }
    auto at = [&](int row, int column) { return rows[row - 3][column - 10]; };
    // The frame line runs one column inside the panel, at 11 and 39. Its top and right side are
    // light blue (9), its bottom and left side black (0).
    const struct {
        int row, column;
        unsigned char character;
        int foreground;
    } cells[] = {
        {3, 11, 218, 9},  {3, 12, 196, 9},  {3, 20, 196, 9},  {3, 38, 196, 9},  {3, 39, 191, 9},
        {6, 11, 192, 0},  {6, 25, 196, 0},  {6, 39, 217, 0},  {4, 11, 179, 0},  {5, 11, 179, 0},
        {4, 39, 179, 9},  {5, 39, 179, 9},  {4, 13, 'H', 14}, {4, 17, 'o', 14}, {5, 35, 'c', 11},
        {5, 38, ' ', 11}, {4, 12, ' ', 14},
    };
    for (const auto& c : cells) {
        EXPECT_EQ(at(c.row, c.column).character, c.character) << c.row << "," << c.column;
        EXPECT_EQ(at(c.row, c.column).foreground, c.foreground) << c.row << "," << c.column;
    }
    for (int row = 3; row <= 6; ++row) {
        EXPECT_EQ(at(row, 10).character, ' ');
        EXPECT_EQ(at(row, 40).character, ' ');
    }
}

TEST(RaisedPanelLines, ComeOutOnTheDisplayAsTheCells) {
    PanelSpec panel;
    panel.top = 8, panel.bottom = 12, panel.left = 6, panel.right = 70;
    panel.texts = {PanelText{9, 9, "1) Restore from disk", 14}, PanelText{10, 9, "Esc to quit", 30}};
    Display display;
    AnsiDriver driver(display);
    driver.Write("\x1b[8;1H");
    for (const std::string& line : RaisedPanelLines(panel)) {
        // A panel from column 6 starts each line by moving the cursor 5 to the right, which leaves
        // the cells to its left untouched.
        EXPECT_EQ(line.rfind("\x1b[5C", 0), 0u);
        driver.Write(line + "\r\n");
    }
    const std::vector<CellRow> rows = RaisedPanel(panel);
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 65; ++c) {
            const PanelCell& want = rows[r][c];
            const Cell& got = display.At(8 + r, 6 + c);
            ASSERT_EQ(got.character, want.character) << 8 + r << "," << 6 + c;
            // Colour 30 is 16 + 14: the display keeps 14 as the colour and holds the 16 as the
            // blink flag.
            ASSERT_EQ(got.foreground, want.foreground & 15) << 8 + r << "," << 6 + c;
            ASSERT_EQ(got.blink, want.foreground >= 16) << 8 + r << "," << 6 + c;
            ASSERT_EQ(got.background, want.background) << 8 + r << "," << 6 + c;
        }
        EXPECT_EQ(display.At(8 + r, 5).background, 0);
        EXPECT_EQ(display.At(8 + r, 71).background, 0);
    }
    EXPECT_EQ(display.cursorRow, 13);

    panel.left = 1;
    EXPECT_EQ(RaisedPanelLines(panel)[0].rfind("\x1b[0;", 0), 0u);  // no cursor move from column 1
}

}  // namespace
}  // namespace keepsafe
