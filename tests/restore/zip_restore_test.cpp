#include "restore/zip_restore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <map>
#include <vector>

#include "restore/restore_fixture.h"

namespace keepsafe::test {
namespace {

// UNZIP.BAT as the program must write it: 27 lines, each ended by CR LF.
const char* const ExpectedBatch =
    "@ECHO OFF\r\n"
    "REM -----Start of Unzip.bat -----\r\n"
    "PKUNZIP %1 %2 %3 %4 %5\r\n"
    "IF ERRORLEVEL 255 GOTO BREAK101\r\n"
    "IF ERRORLEVEL 50 GOTO DISKFULL\r\n"
    "IF ERRORLEVEL 9 GOTO NINE\r\n"
    "IF ERRORLEVEL  0 GOTO ZIPOK\r\n"
    "\r\n"
    "\r\n"
    ":NINE\r\n"
    "ECHO 9 > ELEVEL.DAT\r\n"
    "GOTO END\r\n"
    "\r\n"
    ":DISKFULL\r\n"
    "ECHO 50 > ELEVEL.DAT\r\n"
    "GOTO END\r\n"
    "\r\n"
    ":ZIPOK\r\n"
    "ECHO ZIPOK > ELEVEL.DAT\r\n"
    "GOTO END\r\n"
    "\r\n"
    ":BREAK101\r\n"
    "ECHO 255 > ELEVEL.DAT\r\n"
    "GOTO END\r\n"
    "\r\n"
    ":END\r\n"
    "EXIT\r\n";

const char* const ArchiveNames[] = {"MAIN.KSA", "MSGS.KSA", "DATA.KSA", "MISC.KSA", "LOGS.KSA", "MENU.KSA"};

std::string Heading(const std::string& archive) {
    return "\xFE RESTORING " + archive + " \xFE";
}

// Where each archive of the restore goes, in the restore's order.
std::vector<std::string> Targets(const BbsDirectories& d) {
    return {d.MainDir, d.MsgsDir, d.DataDir, d.MiscDir, d.LogsDir, d.MenuDir};
}

// Small BBS directories with text and binary files; each packed into its archive in SAFE with
// Info-ZIP, then the files removed so that only the restore can bring them back. The files of
// each archive, path to bytes, in the restore's order.
using Files = std::map<std::string, std::string>;
std::vector<Files> PackAndRemove(RestoreTree& tree) {
    std::vector<Files> packed;
    const std::vector<std::string> targets = Targets(tree.ctx().dirs);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::string archive = ArchiveNames[i];
        const std::string stem = archive.substr(0, 4);
        std::string binary;
        for (int b = 0; b < 256; ++b) binary += static_cast<char>((b * 7 + static_cast<int>(i)) & 255);
        Files files = {
            {targets[i] + "/" + stem + ".TXT", "contents of " + stem + "\r\n"},
            {targets[i] + "/users.dat", binary + stem},
        };
        std::vector<std::string> argv = {"zip", "-q", "-X", "-j", tree.safe + "/" + archive};
        for (const auto& [path, bytes] : files) {
            WriteFile(path, bytes);
            argv.push_back(path);
        }
        EXPECT_EQ(RunTool(argv, tree.root.path()).status, 0) << archive;
        for (const auto& file : files) ::unlink(file.first.c_str());
        packed.push_back(files);
    }
    return packed;
}

// The first row of every page as it is cleared away.
std::vector<std::string>& RecordPageTops(RestoreTree& tree, std::vector<std::string>& tops) {
    tree.program.console.display.beforeClear = [&tops](const Display& d) {
        std::string row = d.RowText(1);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        tops.push_back(row);
    };
    return tops;
}

RunResult Restore(RestoreTree& tree, const std::string& arg2) {
    tree.ctx().args.Arg2 = arg2;
    return RunToEnd([&] { ZipRestore(tree.ctx()); });
}

TEST(ZipRestore, RealArchivesComeBackByteForByte) {
    RestoreTree tree;
    const std::vector<Files> archives = PackAndRemove(tree);
    std::vector<std::string> tops;
    RecordPageTops(tree, tops);

    RunResult run = Restore(tree, tree.safe + "/");
    ASSERT_TRUE(run.ended) << run.failure.value_or("");
    for (const Files& files : archives)
        for (const auto& [path, bytes] : files) EXPECT_EQ(ReadFile(path), bytes) << path;

    const TestProgram& p = tree.program;
    EXPECT_EQ(TextAt(p, 3, 30, 36), "The Restore Operation was a Success!");
    EXPECT_EQ(p.CellAt(3, 30).foreground, Cyan);
    EXPECT_FALSE(p.CellAt(3, 30).blink);
    EXPECT_EQ(p.Row(4), "  \xBA Thank you for using KeepSafe version 4.0" + std::string(34, ' ') + "\xBA");
    EXPECT_EQ(p.CellAt(4, 5).foreground, BrightWhite);
    EXPECT_TRUE(AllBackground(p, 1, 25, 1, 80, Black));
    EXPECT_EQ(p.speaker.tones.size(), 2u);

    EXPECT_FALSE(PathExists(tree.InMain("UNZIP.BAT")));
    EXPECT_EQ(ReadFile(tree.InMain("ELEVEL.DAT")), "ZIPOK \r\n");

    // Six headings on row 1, one per page, in the restore's order, before the box.
    std::vector<std::string> headings;
    for (const std::string& top : tops)
        if (top.rfind("\xFE RESTORING", 0) == 0)
            headings.push_back(top);
    std::vector<std::string> expected;
    for (const char* archive : ArchiveNames) expected.push_back(Heading(archive));
    EXPECT_EQ(headings, expected);
}

TEST(ZipRestore, MissingThirdArchiveStopsItBeforeAnythingIsWritten) {
    RestoreTree tree;
    const std::vector<Files> archives = PackAndRemove(tree);
    ::unlink((tree.safe + "/DATA.KSA").c_str());
    RunResult run = Restore(tree, tree.safe + "/");
    ASSERT_TRUE(run.ended) << run.failure.value_or("");

    // DATA was missing: the whole set is read before a file is written, so no archive is restored,
    // no batch runs (ELEVEL.DAT is not written), and the line below the box names DATA.KSA.
    for (std::size_t i = 0; i < archives.size(); ++i)
        for (const auto& [path, bytes] : archives[i]) EXPECT_FALSE(PathExists(path)) << path;
    const TestProgram& p = tree.program;
    EXPECT_EQ(TextAt(p, 3, 30, 23), "No Backup Filles Found!");
    const std::string below = p.Row(7) + " " + p.Row(8);
    EXPECT_NE(below.find("Not restored: " + tree.safe + "/DATA.KSA (it is not there)"), std::string::npos)
        << below;
    EXPECT_FALSE(PathExists(tree.InMain("ELEVEL.DAT")));
    EXPECT_FALSE(PathExists(tree.InMain("UNZIP.BAT")));
    EXPECT_EQ(run.exitCode, ExitFailed);
}

// A directory typed without its trailing separator glues the archive name onto it.
TEST(ZipRestore, PathWithoutTrailingSeparatorFindsNoArchives) {
    RestoreTree tree;
    PackAndRemove(tree);
    RunResult run = Restore(tree, tree.safe);
    ASSERT_TRUE(run.ended) << run.failure.value_or("");
    EXPECT_EQ(TextAt(tree.program, 3, 30, 23), "No Backup Filles Found!");
    EXPECT_FALSE(PathExists(tree.ctx().dirs.MainDir + "/MAIN.TXT"));
}

// Without an unzipper every step would print "Bad command or file name" and take ZIPOK: the
// restore ends before the first step instead, naming the program, and leaves the tree alone.
TEST(ZipRestore, NoUnzipperEndsItBeforeAnythingIsTouched) {
    RestoreTree tree;
    PackAndRemove(tree);
    WriteFile(tree.InMain("elevel.dat"), "ZIPOK \r\n");
    tree.program.environment["PATH"] = tree.root.path();  // no unzip, no PKUNZIP anywhere
    const RunResult run = Restore(tree, tree.safe + "/");
    ASSERT_TRUE(run.failure.has_value());
    EXPECT_NE(run.failure->find("PKUNZIP"), std::string::npos) << *run.failure;
    EXPECT_NE(run.failure->find("unzip"), std::string::npos) << *run.failure;
    EXPECT_FALSE(PathExists(tree.InMain("UNZIP.BAT")));
    EXPECT_EQ(ReadFile(tree.InMain("elevel.dat")), "ZIPOK \r\n");
    EXPECT_FALSE(PathExists(tree.InMain("MAIN.TXT")));
}

// A damaged archive is no success: it is read whole before its batch runs, the bad CRC is found, the
// restore ends with the NoArchives box, the line below it names the archive, and not a file of any
// archive is written.
TEST(ZipRestore, ADamagedArchiveEndsItNamedBelowTheBox) {
    RestoreTree tree;
    PackAndRemove(tree);
    const std::string msgs = tree.safe + "/MSGS.KSA";
    std::string archive = ReadFile(msgs);
    const std::size_t data = archive.find("contents of MSGS");
    ASSERT_NE(data, std::string::npos);  // stored, not deflated: too short to shrink
    archive.replace(data + 3, 4, "XXXX");
    WriteFile(msgs, archive);
    RunResult run = Restore(tree, tree.safe + "/");
    ASSERT_TRUE(run.ended) << run.failure.value_or("");
    EXPECT_EQ(TextAt(tree.program, 3, 30, 23), "No Backup Filles Found!");
    const std::string below = tree.program.Row(7) + " " + tree.program.Row(8);
    EXPECT_NE(below.find("MSGS.KSA (it fails its test (MSGS.TXT: its data has CRC-32"), std::string::npos)
        << below;
    EXPECT_FALSE(PathExists(tree.InMain("MAIN.TXT")));  // the archive before it is not restored either
    EXPECT_FALSE(PathExists(tree.ctx().dirs.MsgsDir + "/MSGS.TXT"));
    EXPECT_FALSE(PathExists(tree.ctx().dirs.DataDir + "/DATA.TXT"));
}

TEST(ZipRestore, WritesTheSameBatchForEveryArchive) {
    RestoreTree tree;
    tree.EmptyArchives();
    const std::string copies = tree.root / "batches";
    tree.StandIn("PKUNZIP", "cat UNZIP.BAT >> '" + copies + "'\nexit 0\n");
    RunResult run = Restore(tree, tree.safe + "/");
    ASSERT_TRUE(run.ended) << run.failure.value_or("");
    std::string six;
    for (int i = 0; i < 6; ++i) six += ExpectedBatch;
    EXPECT_EQ(ReadFile(copies), six);
}

TEST(ZipRestore, RunsTheArchiverOnEachArchiveWithItsTarget) {
    RestoreTree tree;
    tree.EmptyArchives();
    const std::string log = tree.root / "pkunzip.log";
    tree.StandIn("PKUNZIP", "echo \"$#|$1|$2\" >> '" + log + "'\nexit 0\n");
    RunResult run = Restore(tree, tree.safe + "/");
    ASSERT_TRUE(run.ended) << run.failure.value_or("");

    std::string expected;
    const std::vector<std::string> targets = Targets(tree.ctx().dirs);
    for (std::size_t i = 0; i < 6; ++i)
        expected += "2|" + tree.safe + "/" + ArchiveNames[i] + "|" + targets[i] + "\n";
    EXPECT_EQ(ReadFile(log), expected);
    EXPECT_EQ(TextAt(tree.program, 3, 30, 36), "The Restore Operation was a Success!");
}

TEST(ZipRestore, CommandLineJoinsArgumentArchiveAndTarget) {
    BbsDirectories entries{"C:\\BBS",       "C:\\BBS\\MSGS", "C:\\BBS\\DATA",
                           "C:\\BBS\\MISC", "C:\\BBS\\LOGS", "C:\\BBS\\MENU"};
    TempDir root;
    const BbsPlan dirs = PlanBbsDirectories(entries, DrivePaths("C=" + root.path(), root.path()), nullptr);
    EXPECT_EQ(UnzipCommandLine("C:\\SAFE\\", RestoreOrder[0], dirs), "UNZIP.BAT C:\\SAFE\\MAIN.KSA C:\\BBS");
    EXPECT_EQ(UnzipCommandLine("C:\\SAFE\\", RestoreOrder[3], dirs),
              "UNZIP.BAT C:\\SAFE\\MISC.KSA C:\\BBS\\MISC");
    EXPECT_EQ(UnzipCommandLine("C:\\SAFE", RestoreOrder[4], dirs),
              "UNZIP.BAT C:\\SAFELOGS.KSA C:\\BBS\\LOGS");
}

// The archiver's exit code for the third archive (DATA.KSA), the others succeeding.
struct ExitCase {
    int code;
    const char* result;  // ELEVEL.DAT afterwards
    int archivesRun;
    const char* boxTitle;  // nullptr: the abort line
    bool batchKept;
};

TEST(ZipRestore, ExitCodeOfTheArchiverDecidesTheOutcome) {
    const ExitCase cases[] = {
        {9, "9 \r\n", 3, "No Backup Filles Found!", false},
        {11, "9 \r\n", 3, "No Backup Filles Found!", false},
        {49, "9 \r\n", 3, "No Backup Filles Found!", false},
        {50, "50 \r\n", 3, "No Hard Drive Space Left", false},
        {254, "50 \r\n", 3, "No Hard Drive Space Left", false},
        {255, "255 \r\n", 3, nullptr, true},
        {1, "ZIPOK \r\n", 6, "The Restore Operation was a Success!", false},
        {8, "ZIPOK \r\n", 6, "The Restore Operation was a Success!", false},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE("exit code " + std::to_string(c.code));
        RestoreTree tree;
        tree.EmptyArchives();
        const std::string log = tree.root / "pkunzip.log";
        tree.StandIn("PKUNZIP", "echo \"$1\" >> '" + log + "'\ncase \"$1\" in *DATA.KSA) exit " +
                                    std::to_string(c.code) + ";; esac\nexit 0\n");
        RunResult run = Restore(tree, tree.safe + "/");
        ASSERT_TRUE(run.ended) << run.failure.value_or("");
        const TestProgram& p = tree.program;

        std::string expectedLog;
        for (int i = 0; i < c.archivesRun; ++i) expectedLog += tree.safe + "/" + ArchiveNames[i] + "\n";
        EXPECT_EQ(ReadFile(log), expectedLog);
        EXPECT_EQ(ReadFile(tree.InMain("ELEVEL.DAT")), c.result);
        EXPECT_EQ(PathExists(tree.InMain("UNZIP.BAT")), c.batchKept);

        if (c.boxTitle) {
            EXPECT_EQ(p.Row(3).substr(29),
                      std::string(c.boxTitle) + std::string(49 - std::strlen(c.boxTitle), ' ') + "\xBA");
            EXPECT_EQ(p.speaker.tones.size(), 2u);
            EXPECT_EQ(p.terminal.bells, 0);
        } else {
            EXPECT_EQ(p.Row(1), "USER ABORTED RESTORE OPERATION");
            EXPECT_TRUE(AllCells(p, 1, 1, 1, 30, Cyan, Black));
            for (int row = 2; row <= 25; ++row) EXPECT_EQ(p.Row(row), "") << "row " << row;
            EXPECT_EQ(p.console.display.cursorRow, 2);
            EXPECT_EQ(p.terminal.bells, 1);
            EXPECT_TRUE(p.speaker.tones.empty());
        }
    }
}

TEST(ZipRestore, NoArchivesAndDiskFullBoxTexts) {
    struct BoxCase {
        int code;
        const char* line1;
        const char* line2;
    } cases[] = {
        {9, " Please make sure you specified the propper location of the",
         " *.KSA files and make sure that they are in ZIP format  "},
        {50, " Please specifiy another drive with more room on it", nullptr},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE("exit code " + std::to_string(c.code));
        RestoreTree tree;
        tree.EmptyArchives();
        tree.StandIn("PKUNZIP", "exit " + std::to_string(c.code) + "\n");
        RunResult run = Restore(tree, tree.safe + "/");
        ASSERT_TRUE(run.ended) << run.failure.value_or("");
        const TestProgram& p = tree.program;
        EXPECT_EQ(p.CellAt(3, 30).foreground, Yellow);
        EXPECT_TRUE(p.CellAt(3, 30).blink);
        EXPECT_EQ(TextAt(p, 4, 4, std::strlen(c.line1)), c.line1);
        EXPECT_EQ(p.CellAt(4, 5).foreground, BrightWhite);
        if (c.line2) {
            EXPECT_EQ(TextAt(p, 5, 4, std::strlen(c.line2)), c.line2);
            EXPECT_EQ(p.console.display.cursorRow, 6);
        } else {
            EXPECT_EQ(p.Row(5), "  \xBA" + std::string(75, ' ') + "\xBA");
            EXPECT_EQ(p.console.display.cursorRow, 5);
        }
        EXPECT_TRUE(AllBackground(p, 1, 25, 1, 80, Black));
    }
}

// A result left from before must not stand in for this archive's: the batch never runs with an
// ELEVEL.DAT present, whatever its letter case.
TEST(ZipRestore, StaleResultIsGoneBeforeEveryBatch) {
    RestoreTree tree;
    tree.EmptyArchives();
    WriteFile(tree.InMain("elevel.dat"), "ZIPOK \r\n");
    const std::string log = tree.root / "present.log";
    tree.StandIn("PKUNZIP", "ls -a | grep -ci '^elevel\\.dat$' >> '" + log + "'\nexit 0\n");
    RunResult run = Restore(tree, tree.safe + "/");
    ASSERT_TRUE(run.ended) << run.failure.value_or("");
    EXPECT_EQ(ReadFile(log), "0\n0\n0\n0\n0\n0\n");
    EXPECT_EQ(ReadFile(tree.InMain("ELEVEL.DAT")), "ZIPOK \r\n");
}

// A batch whose result cannot be written, with an old result of another spelling beside it:
// the archiver leaves a dangling link named ELEVEL.DAT, so the batch's ECHO writes nothing, while
// an "elevel.dat" holding ZIPOK is left from before. The restore fails at that archive: the
// NoArchives box (the disk has room) with ELEVEL.DAT named below it, the batch file kept, and the old
// ZIPOK never taken for this archive's word.
TEST(ZipRestore, BatchThatWritesNoResultIsAFailure) {
    RestoreTree tree;
    tree.EmptyArchives();
    WriteFile(tree.InMain("elevel.dat"), "ZIPOK \r\n");
    const std::string log = tree.root / "pkunzip.log";
    tree.StandIn("PKUNZIP", "echo \"$1\" >> '" + log + "'\nln -s '" + tree.root.path() +
                                "/no/such/dir/x' ELEVEL.DAT 2>/dev/null\nexit 0\n");
    RunResult run = Restore(tree, tree.safe + "/");
    ASSERT_TRUE(run.ended) << run.failure.value_or("");
    EXPECT_EQ(run.exitCode, ExitFailed);
    EXPECT_EQ(TextAt(tree.program, 3, 30, 23), "No Backup Filles Found!");
    const std::string below = tree.program.Row(7) + " " + tree.program.Row(8);
    EXPECT_NE(
        below.find("Not restored: " + tree.safe + "/MAIN.KSA (UNZIP.BAT left no result in ELEVEL.DAT: "),
        std::string::npos)
        << below;
    EXPECT_EQ(ReadFile(log), tree.safe + "/MAIN.KSA\n");  // nothing after the first archive
    EXPECT_TRUE(PathExists(tree.InMain("UNZIP.BAT")));    // left to be looked at
    EXPECT_FALSE(PathExists(tree.InMain("elevel.dat")));
    EXPECT_EQ(tree.program.speaker.tones.size(), 2u);
}

// An unzipper that died of a signal: the break keys' signals are the user's break (the abort line,
// the batch file left); any other is a failure naming the signal, in the NoArchives box.
TEST(ZipRestore, OnlyTheBreakKeysSignalsAreTheUsersBreak) {
    struct Case {
        const char* signal;
        const char* named;  // nullptr: the abort line
    };
    for (const Case& c : {Case{"KILL", "PKUNZIP was killed by signal 9 (Killed)"},
                          Case{"SEGV", "PKUNZIP was killed by signal 11 (Segmentation fault)"},
                          Case{"INT", nullptr}, Case{"QUIT", nullptr}}) {
        SCOPED_TRACE(c.signal);
        RestoreTree tree;
        tree.EmptyArchives();
        tree.StandIn("PKUNZIP", std::string("kill -") + c.signal + " $$\nexit 0\n");
        RunResult run = Restore(tree, tree.safe + "/");
        ASSERT_TRUE(run.ended) << run.failure.value_or("");
        EXPECT_EQ(run.exitCode, ExitFailed);
        EXPECT_EQ(ReadFile(tree.InMain("ELEVEL.DAT")), "255 \r\n");
        if (c.named != nullptr) {
            EXPECT_EQ(TextAt(tree.program, 3, 30, 23), "No Backup Filles Found!");
            const std::string below = tree.program.Row(7) + " " + tree.program.Row(8);
            EXPECT_NE(below.find(std::string(c.named) + ")"), std::string::npos) << below;
            EXPECT_FALSE(PathExists(tree.InMain("UNZIP.BAT")));
        } else {
            EXPECT_EQ(tree.program.Row(1), "USER ABORTED RESTORE OPERATION");
            EXPECT_TRUE(PathExists(tree.InMain("UNZIP.BAT")));
        }
    }
}

// A member whose file unzip did not replace (a "no" to its question; here a sysop's PKUNZIP that
// never overwrites) is no plain success: the Success box, and below it how many files of which
// archives were kept as they were, exit code 3. A file the same as its member counts as restored.
TEST(ZipRestore, FilesKeptAsTheyWereAreNamedBelowTheSuccessBox) {
    RestoreTree tree;
    const std::vector<Files> archives = PackAndRemove(tree);
    tree.StandIn("PKUNZIP", "exec unzip -n -qq \"$1\" -d \"$2\"\n");
    const std::vector<std::string> targets = Targets(tree.ctx().dirs);
    WriteFile(targets[1] + "/MSGS.TXT", "a later MSGS.TXT\r\n");
    WriteFile(targets[1] + "/users.dat", "a later users.dat");
    WriteFile(targets[2] + "/DATA.TXT", "a later DATA.TXT\r\n");
    WriteFile(targets[2] + "/users.dat",
              archives[2].at(targets[2] + "/users.dat"));  // as the backup holds it
    RunResult run = Restore(tree, tree.safe + "/");
    ASSERT_TRUE(run.ended) << run.failure.value_or("");
    EXPECT_EQ(run.exitCode, ExitDoneWithNotes);
    EXPECT_EQ(TextAt(tree.program, 3, 30, 36), "The Restore Operation was a Success!");
    EXPECT_EQ(tree.program.Row(7) + " " + tree.program.Row(8),
              "Kept as they were, not restored: 2 files of MSGS.KSA, 1 file of DATA.KSA (unzip was answered "
              "no, or its input ran out)");
    EXPECT_EQ(ReadFile(targets[1] + "/MSGS.TXT"), "a later MSGS.TXT\r\n");
    EXPECT_EQ(ReadFile(targets[3] + "/MISC.TXT"), "contents of MISC\r\n");
}

}  // namespace
}  // namespace keepsafe::test

namespace keepsafe::test {
namespace {

// A failure at the sixth archive puts the first five back: every file they replaced has its bytes,
// mode and time again, every file they made is gone, no kept folder and no journal is left, and
// the line below the box says so.
TEST(ZipRestore, AFailureAtTheSixthArchivePutsTheFirstFiveBack) {
    RestoreTree tree;
    const std::vector<Files> archives = PackAndRemove(tree);
    // The live tree moved on since the backup: one file of each archive there in a later version.
    std::map<std::string, std::string> later;
    for (const Files& files : archives) {
        const std::string path = files.begin()->first;
        WriteFile(path, "a later version of " + path);
        ::chmod(path.c_str(), 0604);
        const struct timespec times[2] = {{1400000000, 5}, {1400000000, 7}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        later[path] = ReadFile(path);
    }
    tree.StandIn("PKUNZIP", "case \"$1\" in *MENU.KSA) exit 9;; esac\nexec unzip -o -qq \"$1\" -d \"$2\"\n");
    RunResult run = Restore(tree, tree.safe + "/");
    ASSERT_TRUE(run.ended) << run.failure.value_or("");
    EXPECT_EQ(run.exitCode, ExitFailed);
    EXPECT_EQ(TextAt(tree.program, 3, 30, 23), "No Backup Filles Found!");
    const std::string below = tree.program.Row(7) + " " + tree.program.Row(8);
    EXPECT_NE(below.find("the BBS is as it was before the restore"), std::string::npos) << below;
    for (const Files& files : archives)
        for (const auto& [path, bytes] : files) {
            if (later.count(path) == 0) {
                EXPECT_FALSE(PathExists(path)) << path;  // made by the restore, and gone again
                continue;
            }
            EXPECT_EQ(ReadFile(path), later[path]);
            struct stat st {};
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0604u) << path;
            EXPECT_EQ(st.st_mtim.tv_sec, 1400000000) << path;
            EXPECT_EQ(st.st_mtim.tv_nsec, 7) << path;
        }
    EXPECT_FALSE(PathExists(tree.InMain(".KEEPSAFE.RST")));
    EXPECT_FALSE(PathExists(tree.InMain(".KEEPSAFE.JNL")));
    EXPECT_EQ(ReadFile(tree.InMain("ELEVEL.DAT")), "9 \r\n");  // the word of the last archive processed
}

}  // namespace
}  // namespace keepsafe::test

namespace keepsafe::test {
namespace {

// A file that does not read back as its archive holds it fails the restore at that archive, whether
// it was read back while the next archive's unzip worked or, for the last, before the Success box:
// the NoArchives box, the member and the archive named below it, and every archive put back.
TEST(ZipRestore, AFileThatDoesNotReadBackFailsTheWholeRestore) {
    struct ReadBackCase {
        const char* archive;
        const char* spoil;  // run in the target after that archive's unzip
        const char* words;
    };
    const ReadBackCase cases[] = {
        {"MAIN.KSA", "printf 'CONTENTS of MAIN\\r\\n' > MAIN.TXT",
         "MAIN.TXT does not read back as the archive holds it"},
        {"DATA.KSA", "rm users.dat", "users.dat did not land in"},
        {"MISC.KSA", "printf 'contents of MISC!!' > MISC.TXT",
         "MISC.TXT does not read back as the archive holds it"},
        {"MENU.KSA", "printf 'CONTENTS of MENU\\r\\n' > MENU.TXT",
         "MENU.TXT does not read back as the archive holds it"},
    };
    for (const ReadBackCase& c : cases) {
        SCOPED_TRACE(c.archive);
        RestoreTree tree;
        const std::vector<Files> archives = PackAndRemove(tree);
        tree.StandIn("PKUNZIP", std::string("unzip -o -qq \"$1\" -d \"$2\" || exit $?\ncase \"$1\" in *") +
                                    c.archive + ") cd \"$2\" && " + c.spoil + ";; esac\nexit 0\n");
        RunResult run = Restore(tree, tree.safe + "/");
        ASSERT_TRUE(run.ended) << run.failure.value_or("");
        EXPECT_EQ(run.exitCode, ExitFailed);
        EXPECT_EQ(TextAt(tree.program, 3, 30, 23), "No Backup Filles Found!");
        std::string below;
        for (int row = 7; row <= 12; ++row) below += tree.program.Row(row) + " ";
        EXPECT_NE(below.find("Not restored: " + tree.safe + "/" + c.archive), std::string::npos) << below;
        EXPECT_NE(below.find(c.words), std::string::npos) << below;
        EXPECT_NE(below.find("the BBS is as it was before the restore"), std::string::npos) << below;
        for (const Files& files : archives)
            for (const auto& file : files) EXPECT_FALSE(PathExists(file.first)) << file.first;
        EXPECT_FALSE(PathExists(tree.InMain(".KEEPSAFE.RST")));
        EXPECT_FALSE(PathExists(tree.InMain(".KEEPSAFE.JNL")));
    }
}

}  // namespace
}  // namespace keepsafe::test
