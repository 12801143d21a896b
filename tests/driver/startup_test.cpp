// The whole program in-process on the fakes: the start-up sequence, its boxes and the dispatch.
#include "driver/startup.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::TempDir;
using test::TestProgram;

// A BBS main directory with the five other directories inside it, named by absolute paths.
struct SampleBbs {
    TempDir dir;
    explicit SampleBbs(bool withRenegadeDat = true, const char* config = nullptr) {
        std::string six;
        for (const char* d : {"", "/MSGS", "/DATA", "/MISC", "/LOGS", "/MENU"}) {
            test::MakeDirectories(dir / ("MAIN" + std::string(d)));
            six += dir / ("MAIN" + std::string(d)) + "\r\n";
        }
        test::WriteFile(Main("KEEPSAFE.CFG"), config ? config : six);
        if (withRenegadeDat)
            test::WriteFile(Main("RENEGADE.DAT"), "renegade");
    }
    std::string Main(const std::string& name = "") const { return dir / ("MAIN/" + name); }
};

int RunProgram(TestProgram& program) {
    return RunKeepSafe(program.ctx).exitCode;
}

bool RowContains(const TestProgram& program, int row, const std::string& text) {
    return program.Row(row).find(text) != std::string::npos;
}

TEST(StartUp, WithoutConfigurationShowsItsBoxAndSkipsSystemInfo) {
    SampleBbs bbs;
    std::remove(bbs.Main("KEEPSAFE.CFG").c_str());
    TestProgram program(bbs.Main(), {"-?"});
    EXPECT_EQ(RunProgram(program), ExitWrongSetup);  // the configuration or the command line is wrong
    EXPECT_EQ(program.Row(3).substr(34, 6), "Error!");
    EXPECT_TRUE(RowContains(program, 4, "Your configuration file was not found please.."));
    EXPECT_TRUE(RowContains(program, 5, "make sure its in the same directory as KeepSafe"));
    // The SHARE line's pause, and nothing of the SYSTEMINFO page's six seconds.
    EXPECT_LT(program.clock.slept, 2.0);
    EXPECT_FALSE(test::PathExists(bbs.Main("KEEPSAFE.CFG")));
    ASSERT_EQ(program.speaker.tones.size(), 2u);
}

// Absent, and kept: the probe deletes only a file it made itself.
TEST(StartUp, EmptyConfigurationCountsAsMissingAndIsKept) {
    SampleBbs bbs(true, "");
    test::WriteFile(bbs.Main("KEEPSAFE.CFG"), "");
    TestProgram program(bbs.Main());
    EXPECT_EQ(RunProgram(program), ExitWrongSetup);  // the configuration or the command line is wrong
    EXPECT_TRUE(RowContains(program, 4, "Your configuration file was not found"));
    EXPECT_TRUE(test::PathExists(bbs.Main("KEEPSAFE.CFG")));
}

TEST(StartUp, ShortConfigurationEndsWithANamedFailureBeforeSystemInfo) {
    SampleBbs bbs(true, "A\r\nB\r\nC\r\nD\r\nE\r\n");
    TestProgram program(bbs.Main());
    EXPECT_EQ(RunProgram(program), ExitWrongSetup);
    bool named = false;
    for (int row = 1; row <= 25; ++row) named = named || RowContains(program, row, "KEEPSAFE.CFG");
    EXPECT_TRUE(named);
    EXPECT_LT(program.clock.slept, 2.0);
}

TEST(StartUp, WithoutRenegadeDatShowsTheBbsBoxEvenForHelp) {
    SampleBbs bbs(false);
    TestProgram program(bbs.Main(), {"-?"});
    EXPECT_EQ(RunProgram(program), ExitWrongSetup);  // the configuration or the command line is wrong
    EXPECT_TRUE(RowContains(program, 3, "Renegade.dat not found!"));
    EXPECT_TRUE(RowContains(program, 4, "Please make sure this program is in your main Renegade Directory"));
    // Cleared to black although the SYSTEMINFO page left blue set.
    EXPECT_EQ(program.CellAt(20, 40).background, Black);
    EXPECT_GT(program.clock.slept, 6.0);  // the whole SYSTEMINFO page was shown
    EXPECT_FALSE(test::PathExists(bbs.Main("RENEGADE.DAT")));
}

TEST(StartUp, HelpPageForEveryHelpOption) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, {"-?"}, {"-help"}, {"-U"}, {"/?"}, {"-M4"}}) {
        SampleBbs bbs;
        TestProgram program(bbs.Main(), args);
        EXPECT_EQ(RunProgram(program), 0);
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        EXPECT_EQ(program.Row(9).substr(4, 20), "KEEPSAFE HELP SCREEN");
        EXPECT_EQ(program.CellAt(9, 5).foreground, BrightWhite);
        EXPECT_EQ(program.CellAt(9, 5).background, Blue);
        EXPECT_EQ(program.Row(11).substr(4, 46), "Methods Availible (-M1=Zip)(-M2=ARJ)(-M3=TAPE)");
        EXPECT_EQ(program.Row(13).substr(32, 41), "-U =  Update Backup !!Not Availible yet!!");
        EXPECT_EQ(program.Row(14).substr(32, 25), "-Restore = Restore Backup");
        // The title panel stands on rows 2 to 5, the help box spans the full width.
        EXPECT_EQ(program.CellAt(2, 4).character, 0xDA);
        EXPECT_EQ(program.CellAt(1, 40).background, Black);
        for (int row = 8; row <= 16; ++row) {
            EXPECT_EQ(program.CellAt(row, 1).character == 0xDB ? program.CellAt(row, 1).foreground
                                                               : program.CellAt(row, 1).background,
                      Blue);
        }
        EXPECT_EQ(program.CellAt(8, 3).character, 0xDA);
        EXPECT_EQ(program.CellAt(16, 78).character, 0xD9);
        EXPECT_EQ(program.terminal.bells, 1);
        EXPECT_GT(program.console.display.cursorRow, 16);
    }
}

TEST(StartUp, FiveArgumentsEndBelowTheSystemInfoPage) {
    SampleBbs bbs;
    TestProgram program(bbs.Main(), {"a", "b", "c", "d", "e"});
    EXPECT_EQ(RunProgram(program), ExitWrongSetup);  // the configuration or the command line is wrong
    bool shown = false;
    for (int row = 1; row <= 25; ++row) {
        if (program.Row(row).rfind("COMMAND LINE ERROR - Too many arguments", 0) == 0) {
            shown = true;
            EXPECT_EQ(row, 8);  // below the last information line, without an XMS driver
            EXPECT_EQ(program.CellAt(row, 1).foreground, Yellow);
            EXPECT_EQ(program.CellAt(row, 1).background, Blue);
        }
    }
    EXPECT_TRUE(shown);
    EXPECT_TRUE(program.speaker.tones.empty());
}

TEST(StartUp, LowerCaseMethodSelectsTheTapeBackupUnderTheTitlePanel) {
    SampleBbs bbs;
    TempDir tape;
    test::MakeExecutable(bbs.Main("TAPE"), "echo \"$@\" > '" + tape / "args" + "'\n");
    TestProgram program(bbs.Main(), {"-m3"});
    EXPECT_EQ(RunProgram(program), 0);
    EXPECT_EQ(test::ReadFile(tape / "args"), "backup \\*.* /S\n");
    EXPECT_TRUE(test::ReadFile(bbs.Main("LOGS/Sysop.log")).find("KeepSafe Completed -Full Backup") !=
                std::string::npos);
    EXPECT_TRUE(
        RowContains(program, 5, "Your Backup is now complete and we thank you for using Norva Software"));
}

TEST(StartUp, StartsWithTheShareLineAndItsPause) {
    SampleBbs bbs;
    std::remove(bbs.Main("KEEPSAFE.CFG").c_str());
    TestProgram program(bbs.Main());
    RunProgram(program);
    // The box has replaced the line; the pause before it is what is left to see.
    EXPECT_GE(program.clock.slept, 1.0);
}

}  // namespace
}  // namespace keepsafe
