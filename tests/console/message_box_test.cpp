// The framed message box: its frame, its texts, the clearing, and the tones around them.
#include "console/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::TestProgram;

// The box the tests start from, each changing only the fields it is about. Title colour 30 is 14
// plus 16, which the display must show as foreground 14 with blink set.
MessageBoxSpec TwoLineBox() {
    MessageBoxSpec box;
    box.title = "Out of Hard Drive Space!";
    box.titleColumn = 30;
    box.titleColour = 30;
    box.line1 = " First line";
    box.line2 = " Second line";
    box.textColour = 15;
    return box;
}

// The directory is declared before the program because members are built in that order and the
// program takes its path.
struct MessageBoxTest : ::testing::Test {
    test::TempDir dir;
    TestProgram program{dir.path()};
    const Cell& At(int row, int column) const { return program.CellAt(row, column); }
};

TEST_F(MessageBoxTest, FrameTextsAndColours) {
    MessageBox(program.console, program.dos, TwoLineBox());
    // The corners stand in columns 3 and 79, which leaves 75 columns, 4 to 78, for the edge and
    // the texts.
    const std::string edge(75, '\xcd');
    EXPECT_EQ(program.Row(2), std::string("  \xc9") + edge + "\xbb");
    // titleColumn counts from the screen's edge, not the frame's: 26 blanks fill columns 4 to 29,
    // the 24-character title takes 30 to 53, and 25 blanks reach column 78.
    EXPECT_EQ(program.Row(3), std::string("  \xba") + std::string(26, ' ') + "Out of Hard Drive Space!" +
                                  std::string(25, ' ') + "\xba");
    EXPECT_EQ(program.Row(4), std::string("  \xba First line") + std::string(64, ' ') + "\xba");
    EXPECT_EQ(program.Row(5), std::string("  \xba Second line") + std::string(63, ' ') + "\xba");
    EXPECT_EQ(program.Row(6), std::string("  \xc8") + edge + "\xbc");
    for (int row = 2; row <= 6; ++row) {
        for (int column : {3, 79}) {
            EXPECT_EQ(At(row, column).foreground, 15) << row << "," << column;
            EXPECT_EQ(At(row, column).background, 0) << row << "," << column;
        }
    }
    EXPECT_EQ(At(3, 30).foreground, 14);  // 30: yellow blinking
    EXPECT_TRUE(At(3, 30).blink);
    EXPECT_EQ(At(4, 5).foreground, 15);
    EXPECT_FALSE(At(4, 5).blink);
    EXPECT_EQ(At(5, 5).foreground, 15);
    // The cursor ends on the row below the last text line, which for two lines is the bottom
    // edge's own row, not the row below the frame.
    EXPECT_EQ(program.console.display.cursorRow, 6);
    EXPECT_EQ(program.console.display.cursorColumn, 1);
    ASSERT_EQ(program.speaker.tones.size(), 2u);
    EXPECT_EQ(program.speaker.tones[0].hz, 198);
    EXPECT_EQ(program.speaker.tones[0].ticks, 5);
    EXPECT_EQ(program.speaker.tones[1].hz, 258);
    EXPECT_EQ(program.speaker.tones[1].ticks, 5);
}

// One blank and 74 letters fill columns 4 to 78 exactly. Text colour 3 differs from the frame's
// 15, so an edge cell overwritten by the text would show in column 79.
TEST_F(MessageBoxTest, A75CharacterLineLeavesTheRightEdgeIntact) {
    MessageBoxSpec box = TwoLineBox();
    box.line1 = " " + std::string(74, 'x');
    box.line2.reset();
    box.textColour = 3;
    MessageBox(program.console, program.dos, box);
    EXPECT_EQ(program.Row(4), std::string("  \xba ") + std::string(74, 'x') + "\xba");
    EXPECT_EQ(At(4, 78).foreground, 3);
    EXPECT_EQ(At(4, 79).foreground, 15);
    // One line: row 5 inside the frame stays blank, the cursor below the text line.
    EXPECT_EQ(program.Row(5), std::string("  \xba") + std::string(75, ' ') + "\xba");
    EXPECT_EQ(program.console.display.cursorRow, 5);
    EXPECT_EQ(program.console.display.cursorColumn, 1);
}

TEST_F(MessageBoxTest, ClearingAfterABluePage) {
    for (bool clearToBlack : {false, true}) {
        SCOPED_TRACE(clearToBlack ? "clearToBlack" : "current background");
        // The page is painted blue again in each round, since the box before it left black cells
        // behind.
        SetColour(program.console, 14, 1);
        ClearScreen(program.console);
        MessageBoxSpec box = TwoLineBox();
        box.clearToBlack = clearToBlack;
        MessageBox(program.console, program.dos, box);
        for (int row = 1; row <= DisplayRows; ++row) {
            for (int column = 1; column <= DisplayColumns; ++column) {
                // The black area begins in column 2, one to the left of the frame's corner, and
                // ends with the right edge in 79. Without clearToBlack, cell (4,2) is therefore
                // black while (4,1) and (4,80) keep the blue page.
                const bool boxCell = row >= 2 && row <= 6 && column >= 2 && column <= 79;
                const int expected = clearToBlack || boxCell ? 0 : 1;
                ASSERT_EQ(At(row, column).background, expected) << row << "," << column;
            }
        }
    }
}

// A speaker that notes what the display shows when each tone starts.
struct SnapshotSpeaker : Speaker {
    // Keeps a reference, not a copy, so that each tone reads the display as it stands at that
    // moment; the console must outlive the speaker.
    explicit SnapshotSpeaker(const Console& c) : console(c) {}
    const Console& console;
    std::vector<std::string> titleRowAtTone, textRowAtTone;
    void Tone(int, int) override {
        titleRowAtTone.push_back(console.display.RowText(3));
        textRowAtTone.push_back(console.display.RowText(4));
    }
};

TEST_F(MessageBoxTest, TonesBeforeTheTitleOrAfterTheText) {
    // The false round goes first, before any box has been drawn on this console, so a title left
    // by the other round cannot upset it.
    for (bool after : {false, true}) {
        SCOPED_TRACE(after ? "tonesAfterText" : "tones before the title");
        SnapshotSpeaker speaker(program.console);
        // The fixture's own services sound the fixture's speaker, so a second set is built around
        // this one. It shares the program's console, which makes the display being watched the one
        // the box is drawn on.
        DosServices dos(DosHost{program.clock, program.keyboard, speaker, program.disk, program.console,
                                program.console, program.environment},
                        "", dir.path(), {});
        MessageBoxSpec box = TwoLineBox();
        box.tonesAfterText = after;
        MessageBox(program.console, dos, box);
        ASSERT_EQ(speaker.titleRowAtTone.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            // The frame is always drawn before the tones.
            EXPECT_EQ(speaker.titleRowAtTone[i].substr(2, 1), "\xba");
            // Title and text are tied to the same flag: at both tones neither is there yet, or
            // both are.
            EXPECT_EQ(speaker.titleRowAtTone[i].find("Out of Hard Drive Space!") != std::string::npos, after);
            EXPECT_EQ(speaker.textRowAtTone[i].find("First line") != std::string::npos, after);
        }
    }
}

TEST(BoxTones, TwoTonesInOrder) {
    test::TempDir dir;
    TestProgram program(dir.path());
    BoxTones(program.dos);
    ASSERT_EQ(program.speaker.tones.size(), 2u);
    EXPECT_EQ(program.speaker.tones[0].hz, 198);
    EXPECT_EQ(program.speaker.tones[1].hz, 258);
}

}  // namespace
}  // namespace keepsafe
