/*
 * Runs the full tape backup against a BBS tree and then reads back the three things it leaves: the
 * entry in Sysop.log, the tape and the closing page. The fixture points the TAPE variable at an
 * ordinary file outside the tree, so tar can list what was written. EntryBytes joins the same
 * lines that the entry test pins one by one. The last test takes the log directory away and shows
 * that the tape is written before the log is opened.
 */
#include "backup/tape_backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "backup/backup_fixture.h"
#include "console/screen.h"

namespace keepsafe {
namespace {

using test::BackupTree;
using test::ReadFile;
using test::WriteFile;

const std::string Stars(43, '*');
// "On -" and the ten-character date fill 14 columns and 14 spaces follow, so the time begins at
// index 28 and the line ends at 36 characters.
const std::string DateLine = "On -03-07-2024" + std::string(14, ' ') + "14:05:09";  // the fake clock's moment

std::string EntryBytes() {
    return Stars + "\r\n** KeepSafe Completed -Full Backup       **\r\n" + Stars + "\r\n" + DateLine + "\r\n";
}

TEST(SysopLogEntry, FourLinesWithTheDateAndTimeAtTheirTabStops) {
    const std::vector<std::string> entry = SysopLogEntry("03-07-2024", "14:05:09");
    ASSERT_EQ(entry.size(), 4u);
    EXPECT_EQ(entry[0], Stars);
    EXPECT_EQ(entry[1], "** KeepSafe Completed -Full Backup       **");
    EXPECT_EQ(entry[1].size(), 43u);
    EXPECT_EQ(entry[2], Stars);
    EXPECT_EQ(entry[3], DateLine);
    EXPECT_EQ(entry[3].size(), 36u);
    EXPECT_EQ(entry[3].find("14:05:09"), 28u) << "the time starts in column 29";
    EXPECT_STREQ(TapeBackupCommand, "Tape backup \\*.* /S ");
}

class TapeBackupTest : public ::testing::Test {
  protected:
    BackupTree tree;
    test::TempDir tapeDrive;  // outside drive C:, which the tape program backs up whole
    std::string tape = tapeDrive / "st0";
    std::string sysopLog = tree.hostDirectory["LOGS.KSA"] + "/Sysop.log";

    void SetUp() override { tree.program().environment["TAPE"] = tape; }

    void Run() {
        // The start-up's SYSTEMINFO page leaves yellow on blue on the Screen.
        SetColour(tree.program().console, Yellow, Blue);
        RunTapeBackup(tree.ctx());
    }
    // Lists the tape through tar, one name per output line; text without a closing newline would
    // be dropped. The helper returns a value, so it cannot use ASSERT_EQ: a failed listing is
    // recorded and the caller still gets whatever was read.
    std::vector<std::string> TapeContents() {
        const test::ToolResult listed = test::RunTool({"tar", "-tf", tape}, tapeDrive.path());
        EXPECT_EQ(listed.status, 0);
        std::vector<std::string> names;
        std::string line;
        for (char c : listed.output) {
            if (c != '\n') {
                line += c;
                continue;
            }
            names.push_back(line);
            line.clear();
        }
        return names;
    }
};

TEST_F(TapeBackupTest, WritesTheTapeThenAppendsTheEntryToSysopLog) {
    struct Case {
        std::optional<std::string> before;
    };
    // Both rounds share one tree, so each removes the log and the tape first; otherwise the second
    // could pass on the first one's tape.
    for (const Case& c : {Case{std::nullopt}, Case{std::string("earlier entry\r\n")}}) {
        SCOPED_TRACE(c.before ? "Sysop.log present" : "Sysop.log missing");
        ::unlink(sysopLog.c_str());
        ::unlink(tape.c_str());
        if (c.before)
            WriteFile(sysopLog, *c.before);

        Run();

        EXPECT_EQ(ReadFile(sysopLog), c.before.value_or("") + EntryBytes());
        bool found = false;
        // Only the last 20 characters count, as directories may stand in front of them. The size
        // test comes first because the unsigned subtraction would wrap on a shorter name and
        // compare would throw.
        for (const std::string& name : TapeContents())
            found = found ||
                    (name.size() >= 20 && name.compare(name.size() - 20, 20, "BBS/MSGS/GENERAL.MSG") == 0);
        EXPECT_TRUE(found) << "the message base is on the tape";
        struct stat st {};
        ASSERT_EQ(::stat(tape.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "a tape that is a file holds the user base";
        test::TestProgram& program = tree.program();
        EXPECT_EQ(program.Row(5), "  Your Backup is now complete and we thank you for using Norva Software");
        EXPECT_EQ(program.CellAt(5, 3).foreground, Yellow);
        EXPECT_EQ(program.CellAt(25, 80).background, Blue);
        EXPECT_EQ(program.Row(3).substr(26), std::string(40, '\xCD'));
    }
}

TEST_F(TapeBackupTest, MissingLogDirectoryEndsInTheErrorBoxAfterTheTapeRan) {
    tree.ctx().dirs.LogsDir = "C:\\BBS\\NOLOGS";
    EXPECT_THROW(Run(), ProgramEnd);
    EXPECT_FALSE(TapeContents().empty());
    test::TestProgram& program = tree.program();
    EXPECT_EQ(program.Row(3).substr(34, 6), "Error!");
    EXPECT_NE(program.Row(7).find("C:\\BBS\\NOLOGS\\Sysop.log"), std::string::npos) << program.Row(7);
}

}  // namespace
}  // namespace keepsafe
