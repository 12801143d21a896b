/*
 * Checks how the command tail becomes four arguments, first on plain strings and then in a whole
 * test program. The text passes through UpperCasedTail and then SplitTail, whose result is empty
 * when there are too many; SplitCommandLine stores the arguments in the program's context or ends
 * the program with a message.
 */
#include "driver/split_command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/screen.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

// The brackets keep empty arguments visible and in their places.
std::string Shown(const std::optional<CommandArgs>& args) {
    if (!args)
        return "too many";
    return "[" + args->Arg1 + "][" + args->Arg2 + "][" + args->Arg3 + "][" + args->Arg4 + "]";
}

TEST(SplitTail, SplitsTheUpperCasedTailAtEverySpace) {
    struct Case {
        std::string tail, shown;
    };
    // Leading blanks are skipped, but after that each space closes an argument. "a   b" has three,
    // so Arg2 and Arg3 are empty and B is Arg4; a fourth space is already too many. A CR or a zero
    // byte ends the tail, and the row with the zero gives its length of 12 because the literal
    // would otherwise stop there.
    const Case cases[] = {
        {"", "[][][][]"},
        {"   ", "[][][][]"},
        {"-M1 C:\\BACKUP\\", "[-M1][C:\\BACKUP\\][][]"},
        {"-m1 c:\\backup\\", "[-M1][C:\\BACKUP\\][][]"},
        {"   -restore", "[-RESTORE][][][]"},
        {"-M1  C:\\BACKUP\\", "[-M1][][C:\\BACKUP\\][]"},    // a double blank leaves Arg2 empty
        {"-M1\tC:\\BACKUP\\", "[-M1\tC:\\BACKUP\\][][][]"},  // a tab does not separate
        {"-M1 \"C:\\MY BACKUP\\\"", "[-M1][\"C:\\MY][BACKUP\\\"][]"},
        {"a b c d", "[A][B][C][D]"},
        {"a b c ", "[A][B][C][]"},
        {"a b c d e", "too many"},
        {"a b c d ", "too many"},  // the fourth space, even with nothing after it
        {"a   b", "[A][][][B]"},
        {"a    b", "too many"},
        {"-m1 c:\\bbs\r extra words after the end", "[-M1][C:\\BBS][][]"},
        {std::string("-m1\0 x y z w", 12), "[-M1][][][]"},
        {"\x84mlaut", "[\x84MLAUT][][][]"},  // bytes beyond ASCII stay as they are
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Shown(SplitTail(UpperCasedTail(c.tail))), c.shown) << '"' << c.tail << '"';
    }
}

TEST(SplitCommandLine, FillsTheArgumentsFromTheCommandTail) {
    test::TempDir dir;
    test::TestProgram program(dir.path(), {"-m1", "c:\\backup\\"});
    // An argument missing from the tail must be cleared, not keep its old value.
    program.ctx.args.Arg3 = "stale";
    SplitCommandLine(program.ctx);
    EXPECT_EQ(program.ctx.args.Arg1, "-M1");
    EXPECT_EQ(program.ctx.args.Arg2, "C:\\BACKUP\\");
    EXPECT_EQ(program.ctx.args.Arg3, "");
    EXPECT_EQ(program.ctx.args.Arg4, "");
}

TEST(SplitCommandLine, FiveArgumentsEndTheProgramWithTheMessageAtTheCursor) {
    test::TempDir dir;
    test::TestProgram program(dir.path(), {"-M1", "A", "B", "C", "D"});
    // Colour, cursor and an open file are set up first, to show that the message takes the screen
    // as it is and that the end closes the file.
    SetColour(program.console, 14, 1);
    MoveCursor(program.console, 20, 1);
    program.dos.OpenOutput("CONS:", 23);
    // The end of the program arrives as an exception, so the test can still look at the screen and
    // the files afterwards.
    try {
        SplitCommandLine(program.ctx);
        ADD_FAILURE() << "the program went on";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exitCode, ExitWrongSetup);
    }
    EXPECT_EQ(program.Row(20), "COMMAND LINE ERROR - Too many arguments");
    EXPECT_EQ(program.CellAt(20, 1).foreground, 14);
    EXPECT_EQ(program.CellAt(20, 1).background, 1);
    // A line end follows the message, so the cursor is at the start of the next row.
    EXPECT_EQ(program.console.display.cursorRow, 21);
    EXPECT_EQ(program.console.display.cursorColumn, 1);
    EXPECT_FALSE(program.dos.IsOpen(23));  // the end closed every file
    EXPECT_TRUE(program.speaker.tones.empty());
}

}  // namespace
}  // namespace keepsafe
