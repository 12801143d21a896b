// The night's journal on the real file system: a night broken off after each of its steps (the
// journal begun, tonight's temporaries, last night's six linked or renamed into their folder, each
// rename of the swap, the removal of the oldest night) is undone before the swap was recorded and
// finished after; settling it twice is as once; a journal that is not KeepSafe's is refused.
#include "store/night_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>

#include "dos/kernel/dos_failure.h"
#include "store/night_settle.h"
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
const std::string Folder = "20261224";  // last night's
const std::string Oldest = "20261201";  // the night beyond those kept
constexpr std::time_t Begun = 1766633460;

// The local clock time the night began at, as the note gives it.
std::string BegunAt() {
    struct tm local {};
    ::localtime_r(&Begun, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

// A destination with last night's six and the oldest kept night, and the night in hand's journal.
struct BrokenNight {
    TempDir destination;
    HostPath directory{destination.path(), "C:\\BACKUP"};
    NightJournal journal;

    BrokenNight() {
        test::MakeDirectories(destination / Oldest);
        for (const std::string& archive : Six) {
            WriteFile(destination / archive, "last night's " + archive);
            WriteFile(destination / Oldest + "/" + archive, "the oldest " + archive);
        }
        journal.Begin(directory, Six, Begun);
    }
    std::string At(const std::string& name) const { return destination / name; }
    void Stage(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            WriteFile(At(TemporaryArchiveName(Six[i])), "tonight's " + Six[i]);
    }
    // Last night's first count archives into their folder: linked, or renamed.
    void Keep(std::size_t count, bool rename) {
        journal.Record("kept " + Folder);
        ASSERT_EQ(::mkdir(At(Folder).c_str(), 0700), 0);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string from = At(Six[i]), to = At(Folder + "/" + Six[i]);
            ASSERT_EQ(rename ? ::rename(from.c_str(), to.c_str()) : ::link(from.c_str(), to.c_str()), 0);
        }
    }
    void Swap(std::size_t count) {
        journal.Record("swap");
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(::rename(At(TemporaryArchiveName(Six[i])).c_str(), At(Six[i]).c_str()), 0);
    }
    void Forget(std::size_t count) {
        journal.Record("forget " + Oldest);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(::unlink(At(Oldest + "/" + Six[i]).c_str()), 0);
    }
};

struct StepCase {
    const char* name;
    std::function<void(BrokenNight&)> steps;
    bool finished;  // else undone
    bool forgotten;
};

std::vector<StepCase> Steps() {
    return {
        {"the journal begun", [](BrokenNight&) {}, false, false},
        {"three temporaries staged", [](BrokenNight& n) { n.Stage(3); }, false, false},
        {"six staged", [](BrokenNight& n) { n.Stage(6); }, false, false},
        {"the folder recorded, not made",
         [](BrokenNight& n) {
             n.Stage(6);
             n.journal.Record("kept " + Folder);
         },
         false, false},
        {"three linked", [](BrokenNight& n) { n.Stage(6), n.Keep(3, false); }, false, false},
        {"three renamed (links refused)", [](BrokenNight& n) { n.Stage(6), n.Keep(3, true); }, false, false},
        {"six linked", [](BrokenNight& n) { n.Stage(6), n.Keep(6, false); }, false, false},
        {"six renamed", [](BrokenNight& n) { n.Stage(6), n.Keep(6, true); }, false, false},
        {"the swap recorded", [](BrokenNight& n) { n.Stage(6), n.Keep(6, false), n.Swap(0); }, true, false},
        {"three swapped", [](BrokenNight& n) { n.Stage(6), n.Keep(6, false), n.Swap(3); }, true, false},
        {"three swapped after renames", [](BrokenNight& n) { n.Stage(6), n.Keep(6, true), n.Swap(3); }, true,
         false},
        {"six swapped", [](BrokenNight& n) { n.Stage(6), n.Keep(6, false), n.Swap(6); }, true, false},
        {"the oldest half removed",
         [](BrokenNight& n) { n.Stage(6), n.Keep(6, false), n.Swap(6), n.Forget(3); }, true, true},
        {"undo recorded after three swapped",
         [](BrokenNight& n) {
             n.Stage(6), n.Keep(6, false), n.Swap(3);
             n.journal.Record("undo");
         },
         false, false},
    };
}

void ExpectSettled(const BrokenNight& night, const StepCase& step) {
    std::vector<std::string> expected = Six;
    if (step.finished)
        expected.push_back(Folder);
    if (!step.forgotten)
        expected.push_back(Oldest);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(DirectoryNames(night.destination.path()), expected);  // no temporary, no journal
    for (const std::string& archive : Six) {
        EXPECT_EQ(ReadFile(night.At(archive)), (step.finished ? "tonight's " : "last night's ") + archive);
        if (step.finished) {
            EXPECT_EQ(ReadFile(night.At(Folder + "/" + archive)), "last night's " + archive);
        }
        if (!step.forgotten) {
            EXPECT_EQ(ReadFile(night.At(Oldest + "/" + archive)), "the oldest " + archive);
        }
    }
}

TEST(NightJournal, ANightBrokenOffAfterEachStepIsUndoneBeforeTheSwapAndFinishedAfter) {
    for (const StepCase& step : Steps()) {
        SCOPED_TRACE(step.name);
        BrokenNight night;
        step.steps(night);
        // Killed here: the journal stays as it was written, and the next run finds it.
        ASSERT_TRUE(PathExists(night.At(NightJournalName)));
        std::vector<std::string> notes;
        ReplayNightJournal(night.directory, notes);
        ASSERT_EQ(notes.size(), 1u);
        const std::string at = BegunAt();
        EXPECT_EQ(notes[0],
                  step.finished
                      ? "the night broken off at " + at + " was finished: the set of " + at + " in place"
                      : "the night broken off at " + at + " was undone: last night's set kept");
        ExpectSettled(night, step);
        ReplayNightJournal(night.directory, notes);  // twice is as once: nothing more to settle
        EXPECT_EQ(notes.size(), 1u);
        ExpectSettled(night, step);
    }
}

// A settling broken off is settled again by the next run: the same journal found once more after
// every one of its steps was taken settles the same way and changes nothing.
TEST(NightJournal, SettlingTwiceOverTheSameStepsIsHarmless) {
    for (const StepCase& step : Steps()) {
        SCOPED_TRACE(step.name);
        BrokenNight night;
        step.steps(night);
        const std::string written = ReadFile(night.At(NightJournalName));
        const Result<NightEnd> first = SettleNight(night.journal, false);
        ASSERT_TRUE(first) << first.Reason();
        EXPECT_EQ(first.Value(), step.finished ? NightEnd::Finished : NightEnd::Undone);
        ExpectSettled(night, step);
        WriteFile(night.At(NightJournalName), written);  // broken off before its journal went
        std::vector<std::string> notes;
        ReplayNightJournal(night.directory, notes);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find(step.finished ? "was finished" : "was undone"), std::string::npos)
            << notes[0];
        ExpectSettled(night, step);
    }
}

// The journal's own words: a line cut short was never begun; a file that is not KeepSafe's journal,
// or names a path, is refused and left alone.
TEST(NightJournal, OnlyWholeLinesOfKeepSafesOwnJournalCount) {
    const Result<JournalRecords> cut =
        ParseNightJournal("KEEPSAFE NIGHT JOURNAL\nbegun 5\narchive MAIN.KSA\nkept 20261224\nsw");
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->swap);
    EXPECT_EQ(cut->folder, "20261224");
    EXPECT_EQ(cut->archives, std::vector<std::string>{"MAIN.KSA"});
    EXPECT_TRUE(ParseNightJournal("KEEPSAFE NIGHT JOU"));  // broken off in its first line
    for (const char* refused :
         {"hello\n", "KEEPSAFE NIGHT JOURNAL\narchive ../etc/passwd\n", "KEEPSAFE NIGHT JOURNAL\nkept /tmp\n",
          "KEEPSAFE NIGHT JOURNAL\nforget OLD\n"})
        EXPECT_FALSE(ParseNightJournal(refused)) << refused;

    TempDir destination;
    WriteFile(destination / NightJournalName, "the sysop's own\n");
    std::vector<std::string> notes;
    EXPECT_THROW(ReplayNightJournal(HostPath(destination.path()), notes), DosFailure);
    EXPECT_EQ(ReadFile(destination / NightJournalName), "the sysop's own\n");
    ASSERT_EQ(::unlink((destination / NightJournalName).c_str()), 0);
    ASSERT_EQ(::symlink("/etc/passwd", (destination / NightJournalName).c_str()), 0);
    EXPECT_THROW(ReplayNightJournal(HostPath(destination.path()), notes), DosFailure);
    EXPECT_TRUE(notes.empty());
}

// A journal is made only where none stands: a second night never writes over the first's.
TEST(NightJournal, ABegunJournalIsNeverMadeTwice) {
    TempDir destination;
    NightJournal first, second;
    first.Begin(HostPath(destination.path()), Six, 1);
    EXPECT_THROW(second.Begin(HostPath(destination.path()), Six, 2), DosFailure);
    struct stat st {};
    ASSERT_EQ(::lstat((destination / NightJournalName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(first.End());
    EXPECT_FALSE(PathExists(destination / NightJournalName));
}

}  // namespace
}  // namespace keepsafe
