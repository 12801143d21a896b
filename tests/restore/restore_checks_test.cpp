#include "restore/restore_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::RunTool;
using test::TempDir;
using test::WriteFile;

// The room a step needs: its members' sizes in whole blocks, less the blocks of the files they land
// on (by name, or by the name the same but for case).
TEST(RestoreChecks, TheRoomNeededIsWhatTheMembersTakeLessWhatTheyReplace) {
    TempDir dir;
    test::MakeDirectories(dir / "SRC");
    WriteFile(dir / "SRC/USERS.DAT", std::string(10000, 'u'));
    WriteFile(dir / "SRC/NEW.MSG", std::string(5000, 'n'));
    WriteFile(dir / "SRC/EMPTY.LOG", "");
    ASSERT_EQ(
        RunTool({"zip", "-q", "-j", dir / "A.ZIP", "USERS.DAT", "NEW.MSG", "EMPTY.LOG"}, dir / "SRC").status,
        0);
    test::MakeDirectories(dir / "T");
    EXPECT_EQ(RoomNeeded(HostPath(dir / "A.ZIP"), HostPath(dir / "T"), 4096), 12288u + 8192u);
    WriteFile(dir / "T/users.dat", std::string(3000, 'o'));  // lands on this one, case-free
    EXPECT_EQ(RoomNeeded(HostPath(dir / "A.ZIP"), HostPath(dir / "T"), 4096), 12288u + 8192u - 4096u);
}

// What stops a step before its batch writes anything, each with its words; an archive that is not
// there goes on to the batch, whose unzipper says so, as it always did. A FIFO in an archive's place
// is refused at once, never waited on.
TEST(RestoreChecks, WhatStopsAStepBeforeItsBatch) {
    TempDir dir;
    test::MakeDirectories(dir / "SRC");
    WriteFile(dir / "SRC/USERS.DAT", "users");
    ASSERT_EQ(RunTool({"zip", "-q", "-j", dir / "SOUND.ZIP", "USERS.DAT"}, dir / "SRC").status, 0);
    ASSERT_EQ(
        RunTool({"zip", "-q", "-j", "-P", "secret", dir / "LOCKED.ZIP", "USERS.DAT"}, dir / "SRC").status, 0);
    ASSERT_EQ(RunTool({"arj", "a", "-y", dir / "ARJ.KSA", "USERS.DAT"}, dir / "SRC").status, 0);
    ASSERT_EQ(::mkfifo((dir / "FIFO.KSA").c_str(), 0600), 0);
    test::MakeDirectories(dir / "T");
    struct Case {
        const char* archive;
        StepCheck::Outcome outcome;
        const char* words;
    };
    const Case cases[] = {
        {"SOUND.ZIP", StepCheck::Outcome::Go, ""},
        {"GONE.ZIP", StepCheck::Outcome::Go, ""},
        {"LOCKED.ZIP", StepCheck::Outcome::NoArchives, "USERS.DAT is encrypted"},
        {"ARJ.KSA", StepCheck::Outcome::NoArchives, "it is an ARJ archive"},
        {"FIFO.KSA", StepCheck::Outcome::NoArchives, "it cannot be read (it is not a regular file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const StepCheck check = CheckBeforeWriting(
            HostPath(dir / c.archive, "C:\\SAFE\\" + std::string(c.archive)), HostPath(dir / "T"));
        EXPECT_EQ(check.outcome, c.outcome);
        EXPECT_NE(check.problem.find(c.words), std::string::npos) << check.problem;
        if (c.outcome != StepCheck::Outcome::Go) {
            EXPECT_EQ(check.problem.rfind("Not restored: C:\\SAFE\\" + std::string(c.archive) + " (", 0), 0u);
        }
    }
    EXPECT_EQ(test::DirectoryNames(dir / "T"), std::vector<std::string>{});
}

}  // namespace
}  // namespace keepsafe
