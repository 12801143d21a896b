/*
 * Checks how the one-word result in ELEVEL.DAT is read, turned into a restore outcome, and cleared
 * away. The reading goes through the program's own DOS file layer, so letter case in names,
 * blanks, quotes and commas are treated as in a real run. OutcomeOf then maps the word, and
 * RemoveStaleResult is tried on files, on nothing and on a directory.
 */
#include <gtest/gtest.h>

#include "restore/restore_fixture.h"
#include "restore/zip_restore.h"

namespace keepsafe::test {
namespace {

struct ResultCase {
    const char* fileName;
    const char* bytes;
    const char* word;
    RestoreOutcome outcome;
};

// ELEVEL.DAT read as the restore reads it: opened as "elevel.dat" on channel 12, one entry.
TEST(ResultFile, WordIsTheFirstEntryComparedExactly) {
    // Blanks around an unquoted word are dropped and a comma ends it, so "  9" and "9,x" both read
    // as 9. Quotes keep the blank in " 9", which then no longer equals 9 and means NextStep, as do
    // zipok and 99.
    const ResultCase cases[] = {
        {"ELEVEL.DAT", "ZIPOK \r\n", "ZIPOK", RestoreOutcome::NextStep},
        {"ELEVEL.DAT", "ZIPOK   \r\n", "ZIPOK", RestoreOutcome::NextStep},
        {"ELEVEL.DAT", "   ZIPOK\r\n", "ZIPOK", RestoreOutcome::NextStep},
        {"ELEVEL.DAT", "  9\r\n", "9", RestoreOutcome::NoArchives},
        {"ELEVEL.DAT", "9 \r\n", "9", RestoreOutcome::NoArchives},
        {"ELEVEL.DAT", "9,x\r\n", "9", RestoreOutcome::NoArchives},
        {"ELEVEL.DAT", "zipok\r\n", "zipok", RestoreOutcome::NextStep},
        {"ELEVEL.DAT", "\"50\"\r\n", "50", RestoreOutcome::DiskFull},
        {"ELEVEL.DAT", "50 \r\n", "50", RestoreOutcome::DiskFull},
        {"elevel.dat", "255 \r\n", "255", RestoreOutcome::Aborted},
        {"Elevel.Dat", "255", "255", RestoreOutcome::Aborted},
        {"ELEVEL.DAT", "\" 9\"\r\n", " 9", RestoreOutcome::NextStep},
        {"ELEVEL.DAT", "99 \r\n", "99", RestoreOutcome::NextStep},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(std::string(c.fileName) + " holding [" + c.bytes + "]");
        // A fresh directory for each case leaves just one spelling of the name for "elevel.dat" to
        // find.
        TempDir dir;
        TestProgram p(dir.path());
        WriteFile(dir / c.fileName, c.bytes);
        p.dos.OpenInput("elevel.dat", 12);
        const std::string word = p.dos.ReadField(12);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(OutcomeOf(word), c.outcome);
    }
}

TEST(ResultFile, EmptyOrMissingFileIsAFailureNamingIt) {
    TempDir dir;
    TestProgram p(dir.path());
    try {
        p.dos.OpenInput("elevel.dat", 12);
        FAIL() << "a missing ELEVEL.DAT opened";
    } catch (const DosFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find("elevel.dat"), std::string::npos) << failure.what();
    }
    WriteFile(dir / "ELEVEL.DAT", "");
    p.dos.OpenInput("elevel.dat", 12);
    // An empty file opens without complaint; the failure comes only when a field is read from it.
    EXPECT_THROW(p.dos.ReadField(12), DosFailure);
}

TEST(ResultFile, StaleResultsAreRemovedInEveryLetterCase) {
    TempDir dir;
    TestProgram p(dir.path());
    WriteFile(dir / "ELEVEL.DAT", "ZIPOK \r\n");
    // On a case-sensitive file system these are two separate files, and one call must remove both.
    WriteFile(dir / "elevel.dat", "ZIPOK \r\n");
    WriteFile(dir / "UNZIP.BAT", "@ECHO OFF\r\n");
    RemoveStaleResult(p.dos);
    EXPECT_FALSE(PathExists(dir / "ELEVEL.DAT"));
    EXPECT_FALSE(PathExists(dir / "elevel.dat"));
    EXPECT_TRUE(PathExists(dir / "UNZIP.BAT"));
    RemoveStaleResult(p.dos);  // nothing there: nothing to do, no failure
}

TEST(ResultFile, AResultThatCannotBeRemovedIsAFailure) {
    TempDir dir;
    TestProgram p(dir.path());
    // A directory under the result's name cannot be deleted as a file, which forces the removal to
    // fail.
    MakeDirectories(dir / "ELEVEL.DAT");
    EXPECT_THROW(RemoveStaleResult(p.dos), DosFailure);
}

}  // namespace
}  // namespace keepsafe::test
