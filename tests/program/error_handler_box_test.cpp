/*
 * Checks how a failure message is cut into display rows and how the closing error box is drawn
 * with that message beneath it. The first test calls FailureLines alone; the second lets
 * ErrorHandlerBox run until it throws ProgramEnd, then reads the rows, colours and tones left
 * behind.
 */
#include "program/error_handler_box.h"

#include <gtest/gtest.h>

#include "backup/backup_fixture.h"
#include "console/screen.h"

namespace keepsafe {
namespace {

TEST(FailureLines, ShortMessagesStandOnOneRowLongOnesBreakAtABlank) {
    EXPECT_EQ(FailureLines("Path not found: C:\\RG\\MSGS (No such file or directory)"),
              std::vector<std::string>{"Path not found: C:\\RG\\MSGS (No such file or directory)"});
    const std::string path = "C:\\" + std::string(90, 'D');
    // The path is 93 characters, too long for one row: row one ends at the blank after "found:",
    // row two takes 79 characters, and row three takes the other 14 plus the 28 of the reason.
    const std::string longMessage = "Path not found: " + path + " (No such file or directory)";
    const std::vector<std::string> lines = FailureLines(longMessage);
    std::string joined;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 79u) << line;
        joined += line;
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Path not found:");
    EXPECT_EQ(lines[1], path.substr(0, 79));
    // Only the blank at the first break is dropped; the cut inside the path loses nothing.
    EXPECT_EQ(joined, "Path not found:" + path + " (No such file or directory)");
}

TEST(ErrorHandlerBox, BoxThenTheFailureOnTheRowBelowThenTheEnd) {
    test::BackupTree tree;
    test::TestProgram& program = tree.program();
    SetColour(program.console, Yellow + Blinking, Blue);  // as a run's status line leaves it
    EXPECT_THROW(ErrorHandlerBox(tree.ctx(), "Path not found: C:\\RG\\MSGS (No such file or directory)"),
                 ProgramEnd);
    // substr counts from 0, so offset 34 is display column 35.
    EXPECT_EQ(program.Row(3).substr(34, 6), "Error!");
    EXPECT_EQ(program.Row(4).substr(3, 47), " Abnoral Termination of Program .. Pleasse make");
    EXPECT_EQ(program.Row(5).substr(3, 54), " sure alll your paths are correct with no trailing (\\)");
    EXPECT_EQ(program.CellAt(4, 5).foreground, Cyan);
    EXPECT_EQ(program.Row(7), "Path not found: C:\\RG\\MSGS (No such file or directory)");
    EXPECT_EQ(program.CellAt(7, 1).foreground, Cyan);
    EXPECT_EQ(program.CellAt(8, 1).background, Blue) << "the box clears in the colours the run left";
    EXPECT_EQ(program.speaker.tones.size(), 2u);
}

}  // namespace
}  // namespace keepsafe
