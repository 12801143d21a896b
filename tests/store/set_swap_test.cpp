// The swap on the real file system: tonight's staged six renamed over last night's, last night's
// kept first in the folder of its day; after a failure, tonight's temporaries gone.
#include "store/set_swap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dos/kernel/dos_failure.h"
#include "store/staging.h"
#include "store/store_sets.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::DirectoryNames;
using test::PathExists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using test::Six;

// Last night's six in destination, and tonight's staged beside them under their temporary names.
std::vector<StagedArchive> StageTonight(const TempDir& destination) {
    std::vector<StagedArchive> staged;
    for (const std::string& archive : Six) {
        WriteFile(destination / archive, "last night's " + archive);
        const HostPath final(destination / archive, "C:\\DEST\\" + archive);
        const HostPath temporary = ClearTemporaryArchive(final);
        WriteFile(temporary.Str(), "tonight's " + archive);
        staged.push_back({temporary, final});
    }
    return staged;
}

TEST(SwapInSet, TonightsSixTakeThePlaceOfLastNightsWhichIsKeptInItsFolder) {
    for (const unsigned keep : {1u, 2u}) {
        SCOPED_TRACE(keep);
        TempDir destination;
        std::vector<StagedArchive> staged = StageTonight(destination);
        std::vector<std::string> notes;
        SwapStage stage = SwapStage::NotBegun;
        NightJournal journal;
        SwapInSet(journal, HostPath(destination.path(), "C:\\DEST"), Six, staged, keep, notes, stage);
        EXPECT_FALSE(journal.Open());
        EXPECT_EQ(stage, SwapStage::Done);
        EXPECT_TRUE(staged.empty());
        EXPECT_TRUE(notes.empty());
        std::vector<std::string> there = DirectoryNames(destination.path());
        EXPECT_EQ(there.size(), keep == 1 ? 6u : 7u);
        for (const std::string& archive : Six) {
            EXPECT_EQ(ReadFile(destination / archive), "tonight's " + archive);
            EXPECT_FALSE(PathExists(TemporaryArchiveName(destination / archive)));
            if (keep == 2) {
                EXPECT_EQ(ReadFile(destination / there.front() + "/" + archive), "last night's " + archive);
            }
        }
    }
}

// A rename refused midway is undone: whatever had been renamed goes back, so last night's six
// stand byte for byte, tonight's temporaries are gone, no folder of last night's is left (kept or
// aside) and no journal; the stage says nothing was replaced.
TEST(SwapInSet, ARenameRefusedMidwayPutsLastNightsSixBack) {
    for (const unsigned keep : {1u, 3u}) {
        SCOPED_TRACE(keep);
        TempDir destination;
        std::vector<StagedArchive> staged = StageTonight(destination);
        ASSERT_EQ(::unlink(staged[3].staged.CStr()), 0);  // LOGS.KS$ gone before its rename
        std::vector<std::string> notes;
        SwapStage stage = SwapStage::Done;
        NightJournal journal;
        EXPECT_THROW(SwapInSet(journal, HostPath(destination.path()), Six, staged, keep, notes, stage),
                     DosFailure);
        EXPECT_EQ(stage, SwapStage::NotBegun);
        EXPECT_TRUE(staged.empty());
        EXPECT_FALSE(journal.Open());
        EXPECT_EQ(DirectoryNames(destination.path()),
                  (std::vector<std::string>{"DATA.KSA", "LOGS.KSA", "MAIN.KSA", "MENU.KSA", "MISC.KSA",
                                            "MSGS.KSA"}));
        for (const std::string& archive : Six)
            EXPECT_EQ(ReadFile(destination / archive), "last night's " + archive);
    }
}

// A temporary left by a run that was broken off goes, a link itself and never what it leads to.
TEST(ClearTemporaryArchive, ALeftTemporaryGoesALinkWithoutItsTarget) {
    TempDir destination, elsewhere;
    WriteFile(elsewhere / "VICTIM", "not to be touched");
    ASSERT_EQ(::symlink((elsewhere / "VICTIM").c_str(), (destination / "MAIN.KS$").c_str()), 0);
    WriteFile(destination / "MSGS.KS$", "left by a broken run");
    for (const char* archive : {"MAIN.KSA", "MSGS.KSA", "DATA.KSA"}) {
        const HostPath temporary = ClearTemporaryArchive(HostPath(destination / archive));
        EXPECT_EQ(temporary.Name(), TemporaryArchiveName(archive));
        EXPECT_FALSE(PathExists(temporary.Str()));
    }
    EXPECT_EQ(ReadFile(elsewhere / "VICTIM"), "not to be touched");
}

}  // namespace
}  // namespace keepsafe
