#include "restore/tape_restore.h"

#include <gtest/gtest.h>

#include <optional>

#include "console/screen.h"
#include "restore/restore_fixture.h"
#include "restore/restore_menu.h"

namespace keepsafe::test {
namespace {

TEST(TapeRestore, CommandJoinsItsPiecesWithoutOtherSeparators) {
    EXPECT_EQ(TapeRestoreCommand("C:\\SAFE"), "TAPE RESTORE \\*.* C:\\SAFE\\*.*  /O /S /V=");
    EXPECT_EQ(TapeRestoreCommand(""), "TAPE RESTORE \\*.* \\*.*  /O /S /V=");
    EXPECT_EQ(TapeRestoreCommand("C:\\SAFE\\"), "TAPE RESTORE \\*.* C:\\SAFE\\\\*.*  /O /S /V=");
}

struct TapeCase {
    const char* name;
    const char* arg2;  // from the command line
    const char* keys;
    const char* words;  // the tape program's arguments, one a line
};

// A stand-in TAPE in the BBS main directory writes down its arguments.
TEST(TapeRestore, RunsTheTapeProgramOnABlueDisplayAndEnds) {
    const TapeCase cases[] = {
        {"T with a source", "C:\\SAFE", "T", "RESTORE\n\\*.*\nC:\\SAFE\\*.*\n/O\n/S\n/V=\n"},
        {"t without a source", "", "t", "RESTORE\n\\*.*\n\\*.*\n/O\n/S\n/V=\n"},
        {"an empty line typed first", "C:\\SAFE", "1\rT", "RESTORE\n\\*.*\n\\*.*\n/O\n/S\n/V=\n"},
    };
    for (const TapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreTree tree;
        TestProgram& p = tree.program;
        const std::string log = tree.root / "tape.log";
        tree.StandIn("TAPE", "printf '%s\\n' \"$@\" > '" + log + "'\n");
        tree.ctx().args.Arg2 = c.arg2;
        SetColour(p.console, Yellow, Blue);  // as the SYSTEMINFO page leaves the Screen
        p.keyboard.Type(c.keys);
        RunResult run = RunToEnd([&] { RestoreMenu(tree.ctx()); });
        EXPECT_TRUE(run.ended) << run.failure.value_or("");
        EXPECT_EQ(ReadFile(log), c.words);

        // Cleared to blue, nothing drawn after the tape program, no box, no tones.
        for (int row = 1; row <= DisplayRows; ++row) EXPECT_EQ(p.Row(row), "") << "row " << row;
        EXPECT_TRUE(AllBackground(p, 1, 25, 1, 80, Blue));
        EXPECT_EQ(p.console.display.cursorRow, 1);
        EXPECT_EQ(p.console.display.cursorColumn, 1);
        EXPECT_TRUE(p.speaker.tones.empty());
    }
}

// Through the host's TAPE (tar on the file TAPE names): a tape written by the tape backup's
// command from the BBS main directory of drive C comes back over the drive, overwriting.
TEST(TapeRestore, RestoresATapeWrittenByTheTapeBackup) {
    TempDir tapeDir;
    const std::string tape = tapeDir / "tape.tar";
    ScopedEnvironment tapeDevice("TAPE", tape);
    TempDir drive;
    const std::string main = drive / "BBS";
    const std::string msgs = main + "/MSGS";
    MakeDirectories(msgs);
    std::string binary;
    for (int b = 0; b < 256; ++b) binary += static_cast<char>(b);
    WriteFile(main + "/RENEGADE.DAT", "renegade");
    WriteFile(msgs + "/GENERAL.MSG", binary);

    {
        TestProgram backup(main, {}, "C=" + drive.path());
        backup.dos.RunCommand("Tape backup \\*.* /S ");
    }
    ASSERT_TRUE(PathExists(tape));
    WriteFile(main + "/RENEGADE.DAT", "changed since the backup");
    ::unlink((msgs + "/GENERAL.MSG").c_str());

    TestProgram p(main, {}, "C=" + drive.path());
    p.keyboard.Type("T");
    RunResult run = RunToEnd([&] { RestoreMenu(p.ctx); });
    EXPECT_TRUE(run.ended) << run.failure.value_or("");
    EXPECT_EQ(ReadFile(main + "/RENEGADE.DAT"), "renegade");
    EXPECT_EQ(ReadFile(msgs + "/GENERAL.MSG"), binary);
}

TEST(TapeRestore, MissingTapeProgramStillEndsTheProgram) {
    RestoreTree tree;
    tree.program.keyboard.Type("T");
    tree.program.environment["PATH"] = tree.root.path();  // neither tar nor a TAPE program anywhere
    const RunResult run = RunToEnd([&] { RestoreMenu(tree.ctx()); });
    EXPECT_TRUE(run.ended) << run.failure.value_or("");
    EXPECT_TRUE(tree.program.speaker.tones.empty());
}

}  // namespace
}  // namespace keepsafe::test
