/*
 * Runs the whole backup against a made-up BBS tree and judges it by what it leaves behind: the
 * archives in the destination, the files in the source directories and the text and colours on the
 * screen. A run ends by throwing, whether it worked or failed, so each test prepares the tree,
 * runs to that end and then tells success from failure by the screen and the directories. Pages
 * that a later page replaces can be checked only if recording was switched on before the run.
 */
#include "backup/archive_backup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "backup/backup_fixture.h"

namespace keepsafe {
namespace {

using test::BackupTree;
using test::DirectoryNames;
using test::PathExists;
using test::ReadFile;
using test::RunTool;
using test::WriteFile;

// Runs the backup to its end: every path of the run ends the program.
void RunToEnd(BackupTree& tree, const ArchiveMethod& method) {
    // A run that returned normally would fail the test here. The exception alone does not tell
    // success from failure, so callers must check the screen or the directories as well.
    EXPECT_THROW(RunArchiveBackup(tree.ctx(), method), ProgramEnd);
}

std::vector<std::string> Names(const test::FileSet& files) {
    std::vector<std::string> names;
    for (const auto& entry : files) names.push_back(entry.first);
    // Sorted, so that the comparison with a directory or an archive listing does not depend on the
    // order of the set.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each BBS directory holds just its own files again: no archive or temporary left behind.
void ExpectSourcesAsTheyWere(BackupTree& tree) {
    // Only names are compared, not contents. A test that puts a file of its own into a source
    // directory must add it to tree.files too, or it is reported here as left behind.
    for (const auto& [archive, host] : tree.hostDirectory)
        EXPECT_EQ(DirectoryNames(host), Names(tree.files[archive])) << host;
}

// A method whose archiver for one archive is nowhere to be found.
ArchiveMethod WithMissingArchiver(std::size_t row) {
    // A copy is changed, so PkzipMethod stays whole for the other tests. Archives before the given
    // row are still made in the usual way; the run stops when it reaches this one.
    ArchiveMethod method = PkzipMethod;
    method.CommandHead[row] = "NOSUCHZIP archive.KSA *.* ";
    return method;
}

std::string ColumnText(const Display& page, int row, int column, std::size_t length) {
    // Screen columns count from 1 and string positions from 0, so column 21 is read from position
    // 20.
    return page.RowText(row).substr(static_cast<std::size_t>(column - 1), length);
}

TEST(ArchiveCommandLine, HeadThenTwoBlanksBeforeTheNullDevice) {
    struct Case {
        const ArchiveMethod& method;
        std::size_t row;
        std::string line;
    };
    const Case cases[] = {
        {PkzipMethod, 0, "PKZIP main.KSA *.*  >NUL:"}, {PkzipMethod, 1, "Pkzip Msgs.KSA *.*  >NUL:"},
        {PkzipMethod, 3, "pkzip logs.KSA *.*  >NUL:"}, {PkzipMethod, 5, "pkzip menu.KSA *.*  >NUL:"},
        {ArjMethod, 0, "ARJ a main.KSA  >NUL:"},       {ArjMethod, 4, "ARJ a misc.KSA  >NUL:"},
    };
    // The comparison is exact, down to the mix of capitals in each head and the two blanks before
    // the redirection.
    for (const Case& c : cases) EXPECT_EQ(ArchiveCommandLine(c.method, c.row), c.line);
    EXPECT_EQ(ProgramWord("pkzip logs.KSA *.*  >NUL:"), "pkzip");
    // With no blank in the line, the whole text is the program word.
    EXPECT_EQ(ProgramWord("ARJ"), "ARJ");
}

TEST(RunArchiveBackup, PkzipBacksUpTheSixDirectoriesToTheDestination) {
    BackupTree tree;
    tree.RecordPages();
    // Read before the run, because the completion page takes over the screen; compared below with
    // the recorded status page to show that rows 1 and 4 kept their titles.
    const std::vector<std::string> titleRows = {tree.program().console.display.RowText(1),
                                                tree.program().console.display.RowText(4)};
    RunToEnd(tree, PkzipMethod);

    EXPECT_EQ(
        DirectoryNames(tree.destination),
        (std::vector<std::string>{"DATA.KSA", "LOGS.KSA", "MAIN.KSA", "MENU.KSA", "MISC.KSA", "MSGS.KSA"}));
    for (const auto& [archive, files] : tree.files) {
        SCOPED_TRACE(archive);
        const std::string path = tree.destination + "/" + archive;
        EXPECT_EQ(RunTool({"unzip", "-tq", path}, tree.root.path()).status, 0);
        // unzip -Z1 prints one member name to a line in archive order, hence the sort before
        // comparing.
        std::vector<std::string> listed = Lines(RunTool({"unzip", "-Z1", path}, tree.root.path()).output);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, Names(files));
        // unzip -p writes just the member's bytes, so its output can be compared directly with the
        // original contents.
        for (const auto& [name, bytes] : files)
            EXPECT_EQ(RunTool({"unzip", "-p", path, name}, tree.root.path()).output, bytes) << name;
    }
    ExpectSourcesAsTheyWere(tree);

    // The status page as it stood when the completion page replaced it.
    ASSERT_FALSE(tree.pages.empty());
    // The last recorded page is the one that stood just before the final clearing of the screen.
    const Display& status = tree.pages.back();
    EXPECT_EQ(status.RowText(1), titleRows[0]);
    EXPECT_EQ(status.RowText(4), titleRows[1]);
    EXPECT_EQ(ColumnText(status, 7, 21, 6), "STATUS");
    for (const ArchiveSet& set : ArchiveSets) {
        EXPECT_EQ(ColumnText(status, set.StatusRow, 32, std::string(set.RowText).size()), set.RowText);
        // The two blanks count: "OK" is shorter than the "Zip" shown while an archive is being
        // made, and no letter of it may remain.
        EXPECT_EQ(ColumnText(status, set.StatusRow, 23, 4), "OK  ");
        EXPECT_EQ(status.At(set.StatusRow, 23).foreground, BrightWhite);
        EXPECT_EQ(status.At(set.StatusRow, 23).background, Blue);
        EXPECT_FALSE(status.At(set.StatusRow, 23).blink);
    }
    // The full gauge is 39 columns wide: "0" in column 23, 35 solid blocks in columns 24 to 58,
    // and "100" in columns 59 to 61.
    EXPECT_EQ(ColumnText(status, 20, 23, 39), "0" + std::string(35, '\xDB') + "100");

    EXPECT_EQ(tree.program().Row(5),
              "  Your Backup is now complete and we thank you for using Norva Software");
    EXPECT_GE(tree.program().clock.slept, 3.0) << "the pause before the completion page";
}

TEST(RunArchiveBackup, ArjBacksUpTheSixDirectoriesToTheDestination) {
    BackupTree tree;
    RunToEnd(tree, ArjMethod);
    for (const auto& [archive, files] : tree.files) {
        SCOPED_TRACE(archive);
        const test::ToolResult tested =
            RunTool({"arj", "t", tree.destination + "/" + archive}, tree.root.path());
        EXPECT_EQ(tested.status, 0);
        std::vector<std::string> names;
        // arj reports each member on a line that starts with "Testing "; other lines of its output
        // are passed over. The name is the first word after those 8 characters, so this works only
        // for file names without blanks.
        for (const std::string& line : Lines(tested.output)) {
            if (line.rfind("Testing ", 0) != 0)
                continue;
            std::istringstream words(line.substr(8));
            std::string name;
            words >> name;
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, Names(files));
    }
    ExpectSourcesAsTheyWere(tree);
    EXPECT_EQ(tree.program().Row(5),
              "  Your Backup is now complete and we thank you for using Norva Software");
}

TEST(RunArchiveBackup, DestinationWithoutTrailingBackslashGluesTheNames) {
    BackupTree tree;
    // The destination is put in front of the archive name as it stands: "C:\DEST" and "MAIN.KSA"
    // give C:\DESTMAIN.KSA, a file in the root, and the DEST directory itself stays empty.
    tree.ctx().args.Arg2 = "C:\\DEST";
    RunToEnd(tree, PkzipMethod);
    for (const char* name : {"MAIN.KSA", "MSGS.KSA", "DATA.KSA", "LOGS.KSA", "MISC.KSA", "MENU.KSA"})
        EXPECT_TRUE(PathExists(tree.root / (std::string("DEST") + name))) << name;
    EXPECT_TRUE(DirectoryNames(tree.destination).empty());
}

// -263 x 12295 x 1327 is 4000001 - 2^32: the 32-bit wrap of function 36h reaches a count that
// no positive registers give (4000001 = 41 x 97561).
constexpr Function36Answer OneByteMoreThanRequired{static_cast<std::uint16_t>(-263), 12295, 1327};

TEST(RunArchiveBackup, FreeSpaceMustExceedFourMillionBytes) {
    // Confirms the wrapped figure first, since the last case below proves nothing about the limit
    // unless these registers really give 4000001.
    ASSERT_EQ(FreeBytesFromFunction36(OneByteMoreThanRequired), 4000001);
    struct Case {
        const ArchiveMethod& method;
        Function36Answer answer;
        bool enough;
        bool statusPageBeforeBox;
    };
    // 1 x 40000 x 100 is exactly 4000000 bytes, which is refused, while one byte more is accepted:
    // the limit itself is not enough.
    const Case cases[] = {
        {PkzipMethod, {1, 40000, 100}, false, false},
        {ArjMethod, {1, 40000, 100}, false, true},
        {PkzipMethod, OneByteMoreThanRequired, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method.Option << " " << FreeBytesFromFunction36(c.answer));
        // A new tree for each case, so that pages, tones and archives of one run are not counted
        // in the next.
        BackupTree tree;
        tree.RecordPages();
        tree.program().disk.answer = c.answer;
        RunToEnd(tree, c.method);
        test::TestProgram& program = tree.program();
        if (c.enough) {
            EXPECT_EQ(DirectoryNames(tree.destination).size(), 6u);
            EXPECT_EQ(program.Row(5),
                      "  Your Backup is now complete and we thank you for using Norva Software");
            continue;
        }
        // Position 29 here is column 30 on the screen, the cell whose blinking is checked below.
        EXPECT_EQ(program.Row(3).substr(29, 24), "Out of Hard Drive Space!");
        EXPECT_EQ(program.Row(4).substr(3, 71),
                  " KeepSafe Requires at least 4000000 bytes of space availible to operate");
        EXPECT_EQ(program.Row(5).substr(3, 65),
                  " You currently have  4000000  bytes left on the destination drive");
        EXPECT_EQ(program.CellAt(5, 4).foreground, BrightWhite);
        EXPECT_TRUE(program.CellAt(3, 30).blink);
        ASSERT_EQ(program.speaker.tones.size(), 2u);
        EXPECT_EQ(program.speaker.tones[0].hz, 198);
        EXPECT_EQ(program.speaker.tones[1].hz, 258);
        // The page that the box cleared away.
        ASSERT_FALSE(tree.pages.empty());
        // The methods differ in when the box comes up: with ArjMethod the status page is already
        // on the screen, with PkzipMethod it is not. The last recorded page shows which came
        // first.
        EXPECT_EQ(ColumnText(tree.pages.back(), 7, 21, 6) == "STATUS", c.statusPageBeforeBox);
        EXPECT_TRUE(DirectoryNames(tree.destination).empty());
        ExpectSourcesAsTheyWere(tree);
    }
}

// An archiver that runs but leaves no archive: the run fails in the error box naming the archive,
// and the earlier backup stays, byte for byte (none is made where there was none).
TEST(RunArchiveBackup, ArchiverThatLeavesNothingFailsAndKeepsTheEarlierArchive) {
    for (const bool earlierArchive : {true, false}) {
        SCOPED_TRACE(earlierArchive ? "earlier MAIN.KSA" : "no earlier MAIN.KSA");
        BackupTree tree;
        // Found first, in the main directory where the run makes the main archive.
        test::MakeExecutable(tree.hostDirectory["MAIN.KSA"] + "/PKZIP", "exit 0\n");
        tree.files["MAIN.KSA"]["PKZIP"] = ReadFile(tree.hostDirectory["MAIN.KSA"] + "/PKZIP");
        const std::string earlier = test::PatternBytes(25000, 99);
        if (earlierArchive)
            WriteFile(tree.destination + "/MAIN.KSA", earlier);

        RunToEnd(tree, PkzipMethod);
        test::TestProgram& program = tree.program();
        EXPECT_EQ(program.Row(3).substr(34, 6), "Error!");
        EXPECT_EQ(program.Row(7), "Archive not made: C:\\DEST\\MAIN.KSA (the archiver left no archive)");
        if (earlierArchive)
            EXPECT_EQ(ReadFile(tree.destination + "/MAIN.KSA"), earlier);
        else
            EXPECT_FALSE(test::PathExists(tree.destination + "/MAIN.KSA"));
        EXPECT_FALSE(test::PathExists(tree.destination + "/MSGS.KSA"))
            << "the run stopped at the main archive";
        ExpectSourcesAsTheyWere(tree);
    }
}

TEST(RunArchiveBackup, ArchiverNotFoundEndsInTheErrorBoxNamingIt) {
    BackupTree tree;
    tree.RecordPages();
    RunToEnd(tree, WithMissingArchiver(0));
    test::TestProgram& program = tree.program();
    EXPECT_EQ(program.Row(3).substr(34, 6), "Error!");
    EXPECT_EQ(program.Row(7), "Bad command or file name: NOSUCHZIP (the archiver was not found)");
    EXPECT_EQ(program.CellAt(7, 1).foreground, Cyan);
    EXPECT_TRUE(DirectoryNames(tree.destination).empty());
    ASSERT_FALSE(tree.pages.empty());
    // Row 9 belongs to the main archive, the first of the set, so its word shows how far the run
    // came.
    EXPECT_EQ(ColumnText(tree.pages.back(), 9, 23, 4), "Zip ") << "the main archive never turned OK";
}

TEST(RunArchiveBackup, GaugeAfterTheThirdArchiveCoversTheFifty) {
    BackupTree tree;
    tree.RecordPages();
    RunToEnd(tree, WithMissingArchiver(3));  // the run stops at the fourth archive
    ASSERT_FALSE(tree.pages.empty());
    const Display& status = tree.pages.back();
    // 19 blocks fill columns 24 to 42 and the marker follows in column 43. The middle of the full
    // bar, columns 24 to 58, is column 41, so the blocks have already passed it.
    EXPECT_EQ(ColumnText(status, 20, 23, 21), "0" + std::string(19, '\xDB') + "\xFE");
    for (int column = 24; column <= 42; ++column) {
        EXPECT_EQ(status.At(20, column).foreground, Yellow);
        EXPECT_EQ(status.At(20, column).background, Blue);
    }
    // Rows 9 to 11 are the three finished archives; row 12 is the fourth, still blinking because
    // the run ended while it was being made.
    for (int row : {9, 10, 11}) EXPECT_EQ(ColumnText(status, row, 23, 4), "OK  ");
    EXPECT_EQ(ColumnText(status, 12, 23, 3), "Zip");
    EXPECT_TRUE(status.At(12, 23).blink);
    // The three tested archives waited beside the set: a failure takes them away again.
    EXPECT_EQ(DirectoryNames(tree.destination), std::vector<std::string>{});
}

TEST(RunArchiveBackup, MissingDestinationEndsInTheErrorBoxNamingThePath) {
    BackupTree tree;
    // The trailing backslash is needed for the path expected below: joined to the archive name it
    // gives C:\NOWHERE\MAIN.KSA.
    tree.ctx().args.Arg2 = "C:\\NOWHERE\\";
    RunToEnd(tree, PkzipMethod);
    test::TestProgram& program = tree.program();
    EXPECT_EQ(program.Row(3).substr(34, 6), "Error!");
    // Compared letter for letter with the box on the screen, so this text and the program's have
    // to change together.
    EXPECT_EQ(program.Row(4).substr(3, 47), " Abnoral Termination of Program .. Pleasse make");
    EXPECT_NE(program.Row(7).find("C:\\NOWHERE\\MAIN.KSA"), std::string::npos) << program.Row(7);
    // The archive that could not be placed does not stay in its BBS directory.
    EXPECT_EQ(DirectoryNames(tree.hostDirectory["MAIN.KSA"]), Names(tree.files["MAIN.KSA"]));
}

TEST(RunArchiveBackup, SourceDirectoryWithTrailingBackslashEndsInTheErrorBox) {
    BackupTree tree;
    // MSGS comes second, after the main archive, so this failure strikes in the middle of a run
    // and also tests that the work already done is taken back.
    tree.ctx().dirs.MsgsDir = "C:\\BBS\\MSGS\\";
    RunToEnd(tree, PkzipMethod);
    test::TestProgram& program = tree.program();
    EXPECT_EQ(program.Row(3).substr(34, 6), "Error!");
    EXPECT_NE(program.Row(7).find("C:\\BBS\\MSGS\\"), std::string::npos) << program.Row(7);
    // Tonight's MAIN.KSA waited beside the set and goes with the failure: the destination is as it was.
    EXPECT_EQ(DirectoryNames(tree.destination), std::vector<std::string>{});
}

}  // namespace
}  // namespace keepsafe
