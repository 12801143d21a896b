// Kept nights in a destination on the real file system: the folder last night's set goes to, the
// set kept there by links, and the oldest of KeepSafe's own folders forgotten, no other folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "dos/kernel/dos_failure.h"
#include "store/destination_nights.h"
#include "store/store_sets.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::DirectoryNames;
using test::PathExists;
using test::TempDir;
using test::WriteFile;

using test::MakeSet;
using test::Six;

ino_t Inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(Generations, NightFolderNamesAreEightThreeDates) {
    for (const char* good : {"20261223", "20261223.002", "19991231.999"})
        EXPECT_TRUE(IsNightFolderName(good)) << good;
    for (const char* bad :
         {"2026122", "202612230", "20261223.02", "20261223.0021", "2026122a", "20261223x002", ""})
        EXPECT_FALSE(IsNightFolderName(bad)) << bad;
}

// Last night's set goes to a folder named for the day it was made; a second set of that day to
// .002; a folder of that name that is not KeepSafe's is passed over and named.
TEST(Generations, LastNightGoesToTheFolderOfItsDay) {
    TempDir dest;
    const HostPath destination(dest.path(), "C:\\BACKUP");
    std::vector<std::string> notes;
    EXPECT_TRUE(NightFolderFor(destination, Six, notes).Empty());  // no set yet: nothing to keep

    MakeSet(dest.path(), 2026, 12, 23);
    HostPath folder = NightFolderFor(destination, Six, notes);
    EXPECT_EQ(folder.Str(), dest / "20261223");
    EXPECT_EQ(folder.Shown(), "C:\\BACKUP\\20261223");
    const ino_t main = Inode(dest / "MAIN.KSA");
    KeepLastNight(destination, folder, Six);
    EXPECT_EQ(DirectoryNames(dest / "20261223").size(), 6u);
    EXPECT_EQ(Inode(dest / "20261223/MAIN.KSA"), main);  // the same file, never without a name

    EXPECT_EQ(NightFolderFor(destination, Six, notes).Str(), dest / "20261223.002");
    EXPECT_TRUE(notes.empty());

    test::MakeDirectories(dest / "20261223.002");
    WriteFile(dest / "20261223.002/README.TXT", "the sysop's own");
    EXPECT_EQ(NightFolderFor(destination, Six, notes).Str(), dest / "20261223.003");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("left alone: C:\\BACKUP\\20261223.002"), std::string::npos) << notes[0];
}

// A name of the day that an older night left free is never taken after a later one: by name is by
// night, or forgetting the oldest would take the newest (two sets a day, two nights kept: the
// third night found 20261223 free beside 20261223.002, and its folder went first).
TEST(Generations, ANightOfTheSameDayGoesAfterTheLastTaken) {
    TempDir dest;
    const HostPath destination(dest.path(), "C:\\BACKUP");
    MakeSet(dest.path(), 2026, 12, 23);
    MakeSet(dest / "20261223.002", 2026, 12, 23);
    std::vector<std::string> notes;
    const HostPath folder = NightFolderFor(destination, Six, notes);
    EXPECT_EQ(folder.Str(), dest / "20261223.003");
    KeepLastNight(destination, folder, Six);
    ForgetOldNights(destination, 2, Six, notes);
    EXPECT_EQ(DirectoryNames(dest.path()).front(), "20261223.003");
    EXPECT_FALSE(PathExists(dest / "20261223.002"));
    EXPECT_TRUE(notes.empty());
}

// With four nights kept, three folders stay beside tonight's set; of the folders named like a night,
// only those holding exactly the six archives count, and only they are removed.
TEST(Generations, TheOldestOfKeepSafesOwnFoldersAreForgotten) {
    TempDir dest;
    const HostPath destination(dest.path(), "C:\\BACKUP");
    MakeSet(dest.path(), 2026, 12, 25);
    for (const char* night : {"20261220", "20261221", "20261222", "20261222.002", "20261224"})
        MakeSet(dest / night, 2026, 12, 20);
    MakeSet(dest / "20261219", 2026, 12, 19);
    WriteFile(dest / "20261219/NOTES.TXT", "kept by hand");  // not KeepSafe's: one file more
    MakeSet(dest / "20261218", 2026, 12, 18);
    ASSERT_EQ(::unlink((dest / "20261218/MENU.KSA").c_str()), 0);  // five of six: not KeepSafe's
    MakeSet(dest / "20261217", 2026, 12, 17);
    ASSERT_EQ(::unlink((dest / "20261217/DATA.KSA").c_str()), 0);
    ASSERT_EQ(::symlink("/etc/passwd", (dest / "20261217/DATA.KSA").c_str()), 0);  // a link is no archive
    MakeSet(dest / "OLD", 2026, 12, 1);                                            // not named like a night
    WriteFile(dest / "20261216", "a file, not a folder");

    std::vector<std::string> notes;
    ForgetOldNights(destination, 4, Six, notes);
    EXPECT_EQ(DirectoryNames(dest.path()),
              (std::vector<std::string>{"20261216", "20261217", "20261218", "20261219", "20261222",
                                        "20261222.002", "20261224", "DATA.KSA", "LOGS.KSA", "MAIN.KSA",
                                        "MENU.KSA", "MISC.KSA", "MSGS.KSA", "OLD"}));
    EXPECT_EQ(DirectoryNames(dest / "20261219").size(), 7u);
    EXPECT_TRUE(PathExists("/etc/passwd"));
    EXPECT_EQ(notes.size(), 3u);  // 20261217, 20261218, 20261219 named, each once
    for (const char* named : {"20261217", "20261218", "20261219"}) {
        bool found = false;
        for (const std::string& note : notes) found = found || note.find(named) != std::string::npos;
        EXPECT_TRUE(found) << named;
    }
}

TEST(Generations, OneNightKeptForgetsEveryFolderOfKeepSafes) {
    TempDir dest;
    MakeSet(dest.path(), 2026, 12, 25);
    MakeSet(dest / "20261224", 2026, 12, 24);
    std::vector<std::string> notes;
    ForgetOldNights(HostPath(dest.path()), 1, Six, notes);
    EXPECT_FALSE(PathExists(dest / "20261224"));
    EXPECT_TRUE(notes.empty());
}

// What the destination holds is the sysop's: a folder named like a night that is a link to a set
// elsewhere is never counted, nor a byte of it removed; archives spelt in lower case are the set's.
TEST(Generations, NeitherALinkedFolderNorTheArchivesLetterCaseMisleadsTheCount) {
    TempDir dest, elsewhere;
    const std::vector<std::string> lower = {"main.ksa", "msgs.ksa", "data.ksa",
                                            "logs.ksa", "misc.ksa", "menu.ksa"};
    MakeSet(dest.path(), 2026, 12, 25);
    MakeSet(dest / "20261223", 2026, 12, 23);
    MakeSet(dest / "20261224", 2026, 12, 24);
    MakeSet(elsewhere.path(), 2026, 12, 1);
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), (dest / "20261222").c_str()), 0);
    std::vector<std::string> notes;
    ForgetOldNights(HostPath(dest.path(), "C:\\BACKUP"), 2, lower, notes);
    EXPECT_FALSE(PathExists(dest / "20261223"));  // the oldest of KeepSafe's own, whatever the case
    EXPECT_TRUE(PathExists(dest / "20261224/MAIN.KSA"));
    EXPECT_EQ(DirectoryNames(elsewhere.path()).size(), 6u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("left alone: C:\\BACKUP\\20261222"), std::string::npos) << notes[0];
}

// Only a whole set is kept, and a folder that cannot be made whole is not left behind.
TEST(Generations, OnlyAWholeSetIsKeptAndAFailedKeepLeavesNoFolder) {
    TempDir dest;
    const HostPath destination(dest.path(), "C:\\BACKUP");
    MakeSet(dest.path(), 2026, 12, 23);
    ASSERT_EQ(::unlink((dest / "MISC.KSA").c_str()), 0);
    std::vector<std::string> notes;
    EXPECT_TRUE(NightFolderFor(destination, Six, notes).Empty());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "not kept: last night's set in C:\\BACKUP is not whole (5 of its 6 archives)");
    EXPECT_THROW(KeepLastNight(destination, destination.Child("20261223"), Six), DosFailure);
    EXPECT_FALSE(PathExists(dest / "20261223"));
    EXPECT_TRUE(PathExists(dest / "MAIN.KSA"));
}

// The nights go by the set each holds, never by the folder's name; a set dated after tonight's (a
// clock that ran ahead, a set copied in) is neither the newest nor the oldest: left alone, named.
TEST(Generations, NightsGoByTheSetTheyHoldAndOneDatedAfterTonightIsLeftAlone) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> nights;  // folder, day of December its set was made
        unsigned keep;
        std::vector<std::string> left;
        const char* noted;  // the folder named in the one note, or none
    };
    const Case cases[] = {
        {"dated ahead: last night stays beside it",
         {{"20261224", 24}, {"20261226", 26}},
         2,
         {"20261224", "20261226"},
         "20261226"},
        {"dated ahead, one night kept: the night of its own date goes",
         {{"20261224", 24}, {"20261226", 26}},
         1,
         {"20261226"},
         "20261226"},
        {"named before the oldest set it is not",
         {{"20261201", 24}, {"20261223", 23}},
         2,
         {"20261201"},
         nullptr},
        {"named ahead, holding an old set", {{"20270105", 20}, {"20261224", 24}}, 2, {"20261224"}, nullptr},
        {"of two names of one day, the older set goes, whatever its name",
         {{"20261224.002", 23}, {"20261224", 24}},
         2,
         {"20261224"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dest;
        MakeSet(dest.path(), 2026, 12, 25);
        for (const auto& [folder, day] : c.nights) MakeSet(dest / folder, 2026, 12, day);
        std::vector<std::string> notes;
        ForgetOldNights(HostPath(dest.path(), "C:\\BACKUP"), c.keep, Six, notes);
        std::vector<std::string> folders;
        for (const std::string& name : DirectoryNames(dest.path()))
            if (IsNightFolderName(name))
                folders.push_back(name);
        EXPECT_EQ(folders, c.left);
        for (const std::string& folder : c.left)
            EXPECT_EQ(DirectoryNames(dest / folder).size(), 6u) << folder;
        if (c.noted == nullptr) {
            EXPECT_TRUE(notes.empty()) << (notes.empty() ? "" : notes.front());
        } else {
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_EQ(notes[0], std::string("left alone: C:\\BACKUP\\") + c.noted + " holds a set dated " +
                                    c.noted + ", after tonight's of 20261225");
        }
    }
}

// The folder an off-site copy is made in is never taken for a night, nor a night for one.
TEST(Generations, AnUnfinishedCopysFolderIsNoNight) {
    const std::string name = UnfinishedCopyName(4321, 1798765432);
    EXPECT_EQ(name, "KEEPSAFE.TMP-4321-1798765432");
    EXPECT_TRUE(IsUnfinishedCopyName(name));
    EXPECT_FALSE(IsNightFolderName(name));
    for (const char* other : {"KEEPSAFE.TMP-", "KEEPSAFE.TMP-12", "KEEPSAFE.TMP-a-1", "KEEPSAFE.TMP-1-",
                              "keepsafe.tmp-1-2", "20261223", "KEEPSAFE.TMP-1-2x"})
        EXPECT_FALSE(IsUnfinishedCopyName(other)) << other;
}

}  // namespace
}  // namespace keepsafe
