#include "restore/restore_menu.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/title_box.h"
#include "restore/restore_fixture.h"
#include "restore/zip_restore.h"

namespace keepsafe::test {
namespace {

const std::string Bar = "\xF0";

std::vector<Cell> Snapshot(const TestProgram& p) {
    std::vector<Cell> cells;
    for (int row = 1; row <= DisplayRows; ++row)
        for (int column = 1; column <= DisplayColumns; ++column) cells.push_back(p.CellAt(row, column));
    return cells;
}

// Runs the menu on the scripted keys until they run out (or the program ends).
RunResult RunMenu(RestoreTree& tree, const std::string& keys) {
    tree.program.keyboard.Type(keys);
    return RunToEnd([&] { RestoreMenu(tree.ctx()); });
}

TEST(RestoreMenu, DrawsTitleAndMenuPanelsOnBlack) {
    RestoreTree tree;
    const TestProgram& p = tree.program;
    RunResult run = RunMenu(tree, "");
    ASSERT_TRUE(run.failure.has_value());  // waiting for a key when the script ran out

    // Title panel on rows 1-4, columns 3-77.
    EXPECT_EQ(p.CellAt(1, 4).character, 218);
    EXPECT_EQ(TextAt(p, 2, 6, 21), "KeepSafe Version 4.0a");
    EXPECT_TRUE(AllBackground(p, 1, 4, 3, 77, Blue));
    EXPECT_TRUE(AllBackground(p, 1, 4, 1, 2, Black));
    EXPECT_TRUE(AllBackground(p, 1, 4, 78, 80, Black));

    // Rows 5-8 and 14 to 25 black and blank.
    for (int row : {5, 6, 7, 8, 14, 15, 20, 25}) {
        EXPECT_EQ(p.Row(row), "") << "row " << row;
        EXPECT_TRUE(AllBackground(p, row, row, 1, 80, Black)) << "row " << row;
    }

    // Menu panel on rows 9-13, columns 24-58, black beside it.
    EXPECT_TRUE(AllBackground(p, 9, 13, 24, 58, Blue));
    EXPECT_TRUE(AllBackground(p, 9, 13, 1, 23, Black));
    EXPECT_TRUE(AllBackground(p, 9, 13, 59, 80, Black));
    EXPECT_EQ(TextAt(p, 9, 25, 33), "\xDA" + std::string(31, '\xC4') + "\xBF");
    EXPECT_EQ(TextAt(p, 13, 25, 33), "\xC0" + std::string(31, '\xC4') + "\xD9");
    EXPECT_EQ(p.CellAt(9, 30).foreground, LightBlue);
    EXPECT_EQ(p.CellAt(13, 30).foreground, Black);
    for (int row = 10; row <= 12; ++row) {
        EXPECT_EQ(p.CellAt(row, 25).character, 179);
        EXPECT_EQ(p.CellAt(row, 25).foreground, Black);
        EXPECT_EQ(p.CellAt(row, 57).character, 179);
        EXPECT_EQ(p.CellAt(row, 57).foreground, LightBlue);
    }

    // The three items from column 28, yellow on blue.
    const std::string items[] = {Bar + "1" + Bar + " Zip Compression", Bar + " " + Bar + " Arj Compression",
                                 Bar + "T" + Bar + " Tape Backup"};
    for (int i = 0; i < 3; ++i) {
        const int row = 10 + i;
        const std::string& item = items[i];
        EXPECT_EQ(TextAt(p, row, 26, 2 + item.size()), "  " + item) << "row " << row;
        EXPECT_TRUE(AllCells(p, row, row, 28, 27 + static_cast<int>(item.size()), Yellow, Blue))
            << "row " << row;
    }

    EXPECT_EQ(p.console.display.cursorRow, 15);
    EXPECT_EQ(p.console.display.cursorColumn, 1);
}

TEST(RestoreMenu, KeysThatSelectNothingRedrawThePageUnchanged) {
    RestoreTree first;
    RunMenu(first, "");
    const std::vector<Cell> page = Snapshot(first.program);

    RestoreTree tree;
    int clears = 0;
    tree.program.console.display.beforeClear = [&clears](const Display&) { ++clears; };
    // "2" (the Arj line's place), Enter, other letters, a function key, and hundreds more.
    tree.program.keyboard.Type("2\r\nax ");
    tree.program.keyboard.PressFunctionKey();
    int wrongKeys = 7;
    for (int i = 0; i < 400; ++i, ++wrongKeys) {
        const char key = "2Az9\r#u"[i % 7];
        tree.program.keyboard.Type(std::string(1, key));
    }
    RunResult run = RunMenu(tree, "");
    ASSERT_TRUE(run.failure.has_value());
    EXPECT_EQ(*run.failure, "Keyboard: end of input");

    EXPECT_EQ(clears, wrongKeys + 1);  // the whole page, cleared first, once per key
    EXPECT_TRUE(Snapshot(tree.program) == page);
    EXPECT_EQ(tree.program.console.display.cursorRow, 15);
    // Nothing piles up: the console channel is the one open file.
    EXPECT_TRUE(tree.program.dos.IsOpen(1));
    EXPECT_EQ(tree.program.dos.LowestFreeChannel(), 2);
}

// Esc at the menu and Esc at the prompt give the same box on a display cleared to black.
TEST(RestoreMenu, EscAtTheMenuOrThePromptShowsTheUserAbortBox) {
    std::vector<Cell> boxes[2];
    const std::string scripts[] = {"\x1b", "1\x1b"};
    for (int i = 0; i < 2; ++i) {
        RestoreTree tree;
        const TestProgram& p = tree.program;
        RunResult run = RunMenu(tree, scripts[i]);
        SCOPED_TRACE(i == 0 ? "Esc at the menu" : "Esc at the prompt");
        EXPECT_TRUE(run.ended);
        EXPECT_FALSE(run.failure.has_value());

        EXPECT_EQ(TextAt(p, 3, 30, 23), "Program aborted by User");
        EXPECT_EQ(p.CellAt(3, 30).foreground, Yellow);
        EXPECT_TRUE(p.CellAt(3, 30).blink);
        EXPECT_EQ(TextAt(p, 4, 4, 75), VersionLine());
        EXPECT_EQ(TextAt(p, 5, 4, 75), PaddedCreditsLine());
        EXPECT_TRUE(AllCells(p, 4, 5, 5, 78, BrightWhite, Black));
        EXPECT_EQ(p.CellAt(2, 3).character, 201);
        // Black everywhere: the title and menu panels are gone.
        EXPECT_TRUE(AllBackground(p, 1, 25, 1, 80, Black));
        EXPECT_EQ(p.Row(10), "");
        ASSERT_EQ(p.speaker.tones.size(), 2u);
        EXPECT_EQ(p.speaker.tones[0].hz, 198);
        EXPECT_EQ(p.speaker.tones[1].hz, 258);
        boxes[i] = Snapshot(p);
    }
    EXPECT_TRUE(boxes[0] == boxes[1]);
}

TEST(RestoreMenu, EnterOnTheEmptyFieldShowsTheWholeMenuAgain) {
    RestoreTree first;
    RunMenu(first, "");
    const std::vector<Cell> page = Snapshot(first.program);

    RestoreTree tree;
    tree.ctx().args.Arg2 = "C:\\SAFE\\";
    int clears = 0;
    tree.program.console.display.beforeClear = [&clears](const Display&) { ++clears; };
    RunResult run = RunMenu(tree, "1\r");
    ASSERT_TRUE(run.failure.has_value());
    EXPECT_EQ(clears, 2);
    EXPECT_TRUE(Snapshot(tree.program) == page);  // the prompt panel is gone
    EXPECT_EQ(tree.ctx().args.Arg2, "");          // the empty line replaced the argument
}

TEST(RestoreMenu, PathPromptStandsBelowTheMenuAndEchoesFromColumn22) {
    RestoreTree tree;
    const TestProgram& p = tree.program;
    RunResult run = RunMenu(tree, "1C:\\SAFE");
    ASSERT_TRUE(run.failure.has_value());  // still reading the line

    // Title and menu still shown, row 14 black between menu and prompt.
    EXPECT_EQ(TextAt(p, 2, 6, 21), "KeepSafe Version 4.0a");
    EXPECT_EQ(TextAt(p, 10, 28, 19), Bar + "1" + Bar + " Zip Compression");
    EXPECT_TRUE(AllBackground(p, 14, 14, 1, 80, Black));

    // Prompt panel on rows 15-18, columns 17-67.
    EXPECT_TRUE(AllBackground(p, 15, 18, 17, 67, Blue));
    EXPECT_TRUE(AllBackground(p, 15, 18, 1, 16, Black));
    EXPECT_TRUE(AllBackground(p, 15, 18, 68, 80, Black));
    EXPECT_EQ(TextAt(p, 15, 18, 49), "\xDA" + std::string(47, '\xC4') + "\xBF");
    EXPECT_EQ(TextAt(p, 18, 18, 49), "\xC0" + std::string(47, '\xC4') + "\xD9");
    EXPECT_EQ(TextAt(p, 16, 20, 39), "Enter the full path to the backup files");
    EXPECT_TRUE(AllCells(p, 16, 16, 20, 45, Yellow, Blue));
    EXPECT_TRUE(AllCells(p, 16, 16, 47, 58, Yellow, Blue));
    EXPECT_EQ(p.CellAt(16, 46).background, Blue);

    // The field with the echo over its dots, from the second dot on.
    EXPECT_EQ(TextAt(p, 17, 20, 40), "[.C:\\SAFE" + std::string(30, '.') + "]");
    EXPECT_TRUE(AllCells(p, 17, 17, 20, 59, Yellow, Blue));
    EXPECT_EQ(p.console.display.cursorRow, 17);
    EXPECT_EQ(p.console.display.cursorColumn, 29);
    EXPECT_TRUE(AllBackground(p, 19, 25, 1, 80, Black));
}

TEST(RestoreMenu, TypedPathReplacesTheArgumentAndStartsTheDiskRestore) {
    RestoreTree tree;
    tree.ctx().args.Arg2 = "C:\\OTHER\\";
    tree.EmptyArchives();
    tree.StandIn("PKUNZIP", "echo \"$1\" > '" + tree.InMain("args.log") + "'\nexit 9\n");
    const std::string typed = tree.safe + "/";
    RunResult run = RunMenu(tree, "1" + typed + "\r");
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(tree.ctx().args.Arg2, typed);
    EXPECT_EQ(ReadFile(tree.InMain("args.log")), typed + "MAIN.KSA\n");
    EXPECT_EQ(TextAt(tree.program, 3, 30, 23), "No Backup Filles Found!");
}

}  // namespace
}  // namespace keepsafe::test
