#include "restore/restore_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "restore/restore_room.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::RunTool;
using test::TempDir;
using test::WriteFile;

// The room a step needs: its members' sizes in whole blocks, less the blocks that replacing the
// files they land on (by name, or by the name the same but for case) really frees, and an inode for
// each member that makes a file anew. A file another link holds frees nothing and needs a new inode;
// a sparse one frees only the blocks it holds; a FIFO in a member's place is removed, its inode
// taken again; a directory there is named, for unzip cannot replace it.
TEST(RestoreChecks, TheRoomNeededIsWhatTheMembersTakeLessWhatReplacingFrees) {
    TempDir dir;
    test::MakeDirectories(dir / "SRC");
    WriteFile(dir / "SRC/USERS.DAT", std::string(10000, 'u'));
    WriteFile(dir / "SRC/NEW.MSG", std::string(5000, 'n'));
    WriteFile(dir / "SRC/EMPTY.LOG", "");
    ASSERT_EQ(
        RunTool({"zip", "-q", "-j", dir / "A.ZIP", "USERS.DAT", "NEW.MSG", "EMPTY.LOG"}, dir / "SRC").status,
        0);
    const std::uint64_t all = 12288u + 8192u;  // in 4096-byte blocks; EMPTY.LOG takes none
    struct Case {
        const char* what;
        void (*make)(const std::string& target, const std::string& outside);
        std::uint64_t bytes, inodes;
        std::vector<bool> landsOnSomething;
        const char* onADirectory;
    };
    const Case cases[] = {
        {"nothing there", [](const std::string&, const std::string&) {}, all, 3, {false, false, false}, ""},
        {"users.dat, 3000 bytes, lands case-free",
         [](const std::string& t, const std::string&) {
             WriteFile(t + "/users.dat", std::string(3000, 'o'));
         },
         all - 4096u,
         2,
         {true, false, false},
         ""},
        {"USERS.DAT with a second link outside",
         [](const std::string& t, const std::string& o) {
             WriteFile(t + "/USERS.DAT", std::string(10000, 'o'));
             ASSERT_EQ(::link((t + "/USERS.DAT").c_str(), (o + "/KEPT.DAT").c_str()), 0);
         },
         all,
         3,
         {true, false, false},
         ""},
        {"USERS.DAT sparse",
         [](const std::string& t, const std::string&) {
             WriteFile(t + "/USERS.DAT", "");
             ASSERT_EQ(::truncate((t + "/USERS.DAT").c_str(), 10000), 0);
         },
         all,
         2,
         {true, false, false},
         ""},
        {"a FIFO where NEW.MSG lands",
         [](const std::string& t, const std::string&) {
             ASSERT_EQ(::mkfifo((t + "/NEW.MSG").c_str(), 0600), 0);
         },
         all,
         2,
         {false, true, false},
         ""},
        {"a directory where NEW.MSG lands",
         [](const std::string& t, const std::string&) { test::MakeDirectories(t + "/NEW.MSG"); },
         all,
         2,
         {false, true, false},
         "NEW.MSG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir target, outside;
        c.make(target.path(), outside.path());
        const Landing landing = LandingOf(HostPath(dir / "A.ZIP"), HostPath(target.path()), 4096);
        EXPECT_TRUE(landing.read);
        EXPECT_EQ(landing.needed.bytes, c.bytes);
        EXPECT_EQ(landing.needed.inodes, c.inodes);
        EXPECT_EQ(landing.landsOnSomething, c.landsOnSomething);
        EXPECT_EQ(landing.onADirectory, c.onADirectory);
    }
}

// What stops a step before its batch writes anything, each with its words; an archive that is not
// there goes on to the batch, whose unzipper says so, as it always did. A FIFO in an archive's place
// is refused at once, never waited on; a directory where a member lands (D holds one named USERS.DAT)
// is named, as unzip could not replace it.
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
    test::MakeDirectories(dir / "D/USERS.DAT");
    struct Case {
        const char* archive;
        StepCheck::Outcome outcome;
        const char* words;
        const char* target = "T";
    };
    const Case cases[] = {
        {"SOUND.ZIP", StepCheck::Outcome::Go, ""},
        {"GONE.ZIP", StepCheck::Outcome::Go, ""},
        {"LOCKED.ZIP", StepCheck::Outcome::NoArchives, "USERS.DAT is encrypted"},
        {"ARJ.KSA", StepCheck::Outcome::NoArchives, "it is an ARJ archive"},
        {"FIFO.KSA", StepCheck::Outcome::NoArchives, "it cannot be read (it is not a regular file)"},
        {"SOUND.ZIP", StepCheck::Outcome::NoArchives,
         "USERS.DAT cannot land in C:\\D: a directory of that name stands there", "D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const StepCheck check = CheckBeforeWriting(
            HostPath(dir / c.archive, "C:\\SAFE\\" + std::string(c.archive)),
            HostPath(dir / c.target, std::string("C:\\") + c.target), HostPath(dir.path()));
        EXPECT_EQ(check.outcome, c.outcome);
        EXPECT_NE(check.problem.find(c.words), std::string::npos) << check.problem;
        if (c.outcome != StepCheck::Outcome::Go) {
            EXPECT_EQ(check.problem.rfind("Not restored: C:\\SAFE\\" + std::string(c.archive) + " (", 0), 0u);
        }
    }
    EXPECT_EQ(test::DirectoryNames(dir / "T"), std::vector<std::string>{});
}

// An archive read ahead, while the step before ran, stands for reading it again only while it is
// the very file that was read: replaced (as a member of the step before can replace it) or written
// to, it is read again, and the step holds to what it holds now.
TEST(RestoreChecks, AnArchiveReadAheadCountsOnlyWhileItIsTheFileRead) {
    TempDir dir;
    test::MakeDirectories(dir / "SRC");
    test::MakeDirectories(dir / "T");
    WriteFile(dir / "SRC/GENERAL.MSG", std::string(20000, 'g'));
    ASSERT_EQ(RunTool({"zip", "-q", "-j", "-0", dir / "MSGS.KSA", "GENERAL.MSG"}, dir / "SRC").status, 0);
    const std::string sound = test::ReadFile(dir / "MSGS.KSA");
    std::string damaged = sound;
    damaged[damaged.find("GENERAL.MSG") + 11 + 28 + 5000] ^= 0x20;  // inside the stored data
    const HostPath archive(dir / "MSGS.KSA", "C:\\SAFE\\MSGS.KSA");
    const HostPath target(dir / "T");

    ArchiveTest ahead = TestArchiveWhole(archive);
    EXPECT_TRUE(ahead.problem.empty()) << ahead.problem;
    EXPECT_TRUE(StillTheSame(ahead, archive));
    EXPECT_EQ(CheckBeforeWriting(archive, target, HostPath(dir.path()), &ahead).outcome,
              StepCheck::Outcome::Go);

    // Replaced by another file of the same size.
    WriteFile(dir / "NEW.KSA", damaged);
    ASSERT_EQ(::rename((dir / "NEW.KSA").c_str(), (dir / "MSGS.KSA").c_str()), 0);
    EXPECT_FALSE(StillTheSame(ahead, archive));
    StepCheck check = CheckBeforeWriting(archive, target, HostPath(dir.path()), &ahead);
    EXPECT_EQ(check.outcome, StepCheck::Outcome::NoArchives);
    EXPECT_NE(check.problem.find("GENERAL.MSG"), std::string::npos) << check.problem;

    // Written to in place.
    WriteFile(dir / "MSGS.KSA", sound);
    ahead = TestArchiveWhole(archive);
    ASSERT_TRUE(ahead.problem.empty());
    ::usleep(20000);  // a change time of its own
    WriteFile(dir / "MSGS.KSA", damaged);
    EXPECT_FALSE(StillTheSame(ahead, archive));
    check = CheckBeforeWriting(archive, target, HostPath(dir.path()), &ahead);
    EXPECT_EQ(check.outcome, StepCheck::Outcome::NoArchives);
}

}  // namespace
}  // namespace keepsafe
