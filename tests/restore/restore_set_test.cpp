#include "restore/restore_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "restore/restore_set_room.h"
#include "restore/restore_trust.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::RunTool;
using test::TempDir;
using test::WriteFile;

// A step of a restore read as the whole set is: the archive as the sysop named it, its target.
SetStep ReadStepOf(const std::string& archive, const std::string& shown, const std::string& target,
                   const std::string& targetShown = "") {
    SetStep step;
    step.step = &RestoreOrder[0];
    step.shown = shown;
    step.archive = HostPath(archive, shown);
    step.target = HostPath(target, targetShown);
    step.resolved = true;
    ReadSetStep(step);
    return step;
}

// The room a step needs while the files it replaces are kept: every member's size in whole blocks
// and an inode each, the kept folder when anything is kept. Each member lands on what is there
// under its name, or under the name the same but for case; whatever that is (a file a second link
// holds, a sparse one, a FIFO), it is kept; a directory there refuses the archive, for unzip
// cannot replace it.
TEST(RestoreSet, EachMemberLandsOnWhatIsThereAndTakesItsWholeRoom) {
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
        std::vector<std::string> landsOn;  // per member, in the archive's order
        const char* refused;
    };
    const Case cases[] = {
        {"nothing there", [](const std::string&, const std::string&) {}, all, 3, {"", "", ""}, ""},
        {"users.dat, 3000 bytes, lands case-free",
         [](const std::string& t, const std::string&) {
             WriteFile(t + "/users.dat", std::string(3000, 'o'));
         },
         all + 4096u,
         4,
         {"users.dat", "", ""},
         ""},
        {"USERS.DAT with a second link outside",
         [](const std::string& t, const std::string& o) {
             WriteFile(t + "/USERS.DAT", std::string(10000, 'o'));
             ASSERT_EQ(::link((t + "/USERS.DAT").c_str(), (o + "/KEPT.DAT").c_str()), 0);
         },
         all + 4096u,
         4,
         {"USERS.DAT", "", ""},
         ""},
        {"USERS.DAT sparse",
         [](const std::string& t, const std::string&) {
             WriteFile(t + "/USERS.DAT", "");
             ASSERT_EQ(::truncate((t + "/USERS.DAT").c_str(), 10000), 0);
         },
         all + 4096u,
         4,
         {"USERS.DAT", "", ""},
         ""},
        {"a FIFO where NEW.MSG lands",
         [](const std::string& t, const std::string&) {
             ASSERT_EQ(::mkfifo((t + "/NEW.MSG").c_str(), 0600), 0);
         },
         all + 4096u,
         4,
         {"", "NEW.MSG", ""},
         ""},
        {"a directory where NEW.MSG lands",
         [](const std::string& t, const std::string&) { test::MakeDirectories(t + "/NEW.MSG"); },
         all + 4096u,
         4,
         {"", "NEW.MSG", ""},
         "NEW.MSG cannot land in C:\\T: a directory of that name stands there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir target, outside;
        c.make(target.path(), outside.path());
        const std::vector<std::string> namesBefore = test::DirectoryNames(target.path());
        const SetStep step = ReadStepOf(dir / "A.ZIP", "C:\\SAFE\\A.ZIP", target.path(), "C:\\T");
        EXPECT_EQ(step.problem, std::nullopt);
        std::vector<std::string> landsOn;
        for (const Member& member : step.members) landsOn.push_back(member.there);
        EXPECT_EQ(landsOn, c.landsOn);
        const StepRoom room = RoomOfStep(step, 4096);
        EXPECT_EQ(room.bytes, c.bytes);
        EXPECT_EQ(room.inodes, c.inodes);
        EXPECT_EQ(UntrustedMember(step).value_or(""), c.refused);
        EXPECT_EQ(test::DirectoryNames(target.path()), namesBefore);  // reading writes nothing
    }
}

// What stops the whole restore before anything is written, each with its words: an archive that is
// not there, encrypted, an ARJ archive, a FIFO in its place (refused at once, never waited on), a
// member that would land where a directory stands.
TEST(RestoreSet, WhatStopsTheRestoreBeforeItWrites) {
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
        const char* words;  // empty: it may be restored
        const char* target = "T";
    };
    const Case cases[] = {
        {"SOUND.ZIP", ""},
        {"GONE.ZIP", "it is not there"},
        {"LOCKED.ZIP", "USERS.DAT is encrypted"},
        {"ARJ.KSA", "it is an ARJ archive"},
        {"FIFO.KSA", "it cannot be read (it is not a regular file)"},
        {"SOUND.ZIP", "USERS.DAT cannot land in C:\\D: a directory of that name stands there", "D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const std::string shown = "C:\\SAFE\\" + std::string(c.archive);
        const SetStep step =
            ReadStepOf(dir / c.archive, shown, dir / c.target, std::string("C:\\") + c.target);
        const std::string untrusted = UntrustedMember(step).value_or("");
        const std::string problem = step.problem ? *step.problem : untrusted;
        if (*c.words == '\0') {
            EXPECT_EQ(problem, "");
            continue;
        }
        EXPECT_NE(problem.find(c.words), std::string::npos) << problem;
        if (step.problem) {
            EXPECT_EQ(step.problem->rfind("Not restored: " + shown + " (", 0), 0u) << *step.problem;
        }
    }
    EXPECT_EQ(test::DirectoryNames(dir / "T"), std::vector<std::string>{});
}

// An archive is held from its test to the end of its step, and stands for what was tested only
// while it is that very file unchanged: replaced by another of the same size (as a member of the
// step before can replace it) or written to in place, it is no longer the archive tested.
TEST(RestoreSet, AnArchiveCountsOnlyWhileItIsTheFileTested) {
    TempDir dir;
    test::MakeDirectories(dir / "SRC");
    test::MakeDirectories(dir / "T");
    WriteFile(dir / "SRC/GENERAL.MSG", std::string(20000, 'g'));
    ASSERT_EQ(RunTool({"zip", "-q", "-j", "-0", dir / "MSGS.KSA", "GENERAL.MSG"}, dir / "SRC").status, 0);
    const std::string sound = test::ReadFile(dir / "MSGS.KSA");
    std::string damaged = sound;
    damaged[damaged.find("GENERAL.MSG") + 11 + 28 + 5000] ^= 0x20;  // inside the stored data

    SetStep step = ReadStepOf(dir / "MSGS.KSA", "C:\\SAFE\\MSGS.KSA", dir / "T");
    EXPECT_EQ(step.problem, std::nullopt);
    EXPECT_EQ(ArchiveChanged(step), std::nullopt);

    // Replaced by another file of the same size.
    WriteFile(dir / "NEW.KSA", damaged);
    ASSERT_EQ(::rename((dir / "NEW.KSA").c_str(), (dir / "MSGS.KSA").c_str()), 0);
    EXPECT_EQ(ArchiveChanged(step).value_or(""), "its name leads to another file than the one tested");
    ::close(step.pin);

    // Written to in place: the file held is the one that changed.
    WriteFile(dir / "MSGS.KSA", sound);
    step = ReadStepOf(dir / "MSGS.KSA", "C:\\SAFE\\MSGS.KSA", dir / "T");
    ASSERT_EQ(step.problem, std::nullopt);
    ::usleep(20000);  // a change time of its own
    WriteFile(dir / "MSGS.KSA", damaged);
    EXPECT_EQ(ArchiveChanged(step).value_or(""), "it changed after it was tested");
    ::close(step.pin);
}

}  // namespace
}  // namespace keepsafe
