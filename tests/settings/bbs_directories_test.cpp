/*
 * Checks how the six directory entries of KEEPSAFE.CFG are read and how FileExists probes for a
 * file, using real files in temporary directories. Each test lays out a directory, starts a
 * TestProgram in it, makes the call through program.dos, then looks at both the DOS channels and
 * the disk. A successful read leaves ConfigChannel open, while a probe must give its channel back
 * and change nothing on disk. The two tests that depend on permission bits run their body through
 * AsOrdinaryUser, because root is not held back by those bits, and report through an integer
 * result.
 */
#include "settings/bbs_directories.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::PathExists;
using test::ReadFile;
using test::TempDir;
using test::TestProgram;
using test::WriteFile;

// Flattens the struct into the order of the file's entries, so one vector comparison checks both
// the values and their places. Misc comes before Logs here; the backup walks those two the other
// way round.
std::vector<std::string> InOrder(const BbsDirectories& d) {
    return {d.MainDir, d.MsgsDir, d.DataDir, d.MiscDir, d.LogsDir, d.MenuDir};
}

const std::vector<std::string> SixDirectories = {"C:\\RG",       "C:\\RG\\MSGS", "C:\\RG\\DATA",
                                                 "C:\\RG\\MISC", "C:\\RG\\LOGS", "C:\\RG\\MENU"};

TEST(ReadBbsDirectories, ReadsTheSixEntriesOfKeepsafeCfg) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> directories;
    };
    // CRLF and comma both end an entry, and quotes protect a comma: "/srv/my, menus" stays one
    // entry without its quotes. A blank line still takes a place, so C:\RG, blank, C:\RG\DATA
    // gives Main, an empty Msgs, then Data. Whatever follows the sixth entry (X and Y) is ignored.
    const Case cases[] = {
        {"six lines",
         "C:\\RG\r\nC:\\RG\\MSGS\r\nC:\\RG\\DATA\r\nC:\\RG\\MISC\r\nC:\\RG\\LOGS\r\nC:\\RG\\MENU\r\n",
         SixDirectories},
        {"one line of commas", "C:\\RG,C:\\RG\\MSGS,C:\\RG\\DATA,C:\\RG\\MISC,C:\\RG\\LOGS,C:\\RG\\MENU\r\n",
         SixDirectories},
        {"blanks around, extra lines after",
         "  C:\\RG  "
         "\r\n\tC:\\RG\\MSGS\r\nC:\\RG\\DATA\r\nC:\\RG\\MISC\r\nC:\\RG\\LOGS\r\nC:\\RG\\MENU\r\nX\r\nY\r\n",
         SixDirectories},
        {"a blank line is an entry",
         "C:\\RG\r\n\r\nC:\\RG\\DATA\r\nC:\\RG\\MISC\r\nC:\\RG\\LOGS\r\nC:\\RG\\MENU\r\n",
         {"C:\\RG", "", "C:\\RG\\DATA", "C:\\RG\\MISC", "C:\\RG\\LOGS", "C:\\RG\\MENU"}},
        {"Linux paths, case kept",
         "/srv/bbs\r\n/srv/bbs/Msgs\r\n/d\r\n/m\r\n/l\r\n\"/srv/my, menus\"\r\n",
         {"/srv/bbs", "/srv/bbs/Msgs", "/d", "/m", "/l", "/srv/my, menus"}},
    };
    for (const Case& c : cases) {
        // A new directory and program for each case, since the read leaves its channel open and
        // that must not carry over to the next case.
        TempDir dir;
        WriteFile(dir / "KEEPSAFE.CFG", c.file);
        TestProgram program(dir.path());
        EXPECT_EQ(InOrder(ReadBbsDirectories(program.dos)), c.directories) << c.what;
        EXPECT_TRUE(program.dos.IsOpen(ConfigChannel)) << "the file stays open";
    }
}

TEST(ReadBbsDirectories, FewerThanSixEntriesIsAFailureNamingIt) {
    // The first file runs out at the sixth entry, having only five. In the second, no CR ends a
    // line, so the whole text is the first entry and the second is missing. The empty file already
    // fails at the first.
    const std::string files[] = {
        "C:\\RG\r\nC:\\RG\\MSGS\r\nC:\\RG\\DATA\r\nC:\\RG\\MISC\r\nC:\\RG\\LOGS\r\n",
        "C:\\RG\nC:\\RG\\MSGS\nC:\\RG\\DATA\nC:\\RG\\MISC\nC:\\RG\\LOGS\nC:\\RG\\MENU\n",  // LF alone: one
                                                                                           // entry
        "",
    };
    for (const std::string& file : files) {
        TempDir dir;
        WriteFile(dir / "KEEPSAFE.CFG", file);
        TestProgram program(dir.path());
        // Caught by hand instead of with EXPECT_THROW because the message matters too: it must
        // name the file. ADD_FAILURE is reached only when nothing was thrown.
        try {
            ReadBbsDirectories(program.dos);
            ADD_FAILURE() << "accepted: " << file;
        } catch (const DosFailure& failure) {
            EXPECT_EQ(std::string(failure.what()), "Input past end of file: KEEPSAFE.CFG");
        }
    }
}

TEST(ReadBbsDirectories, AReadOnlyFileIsFoundAndReadNormally) {
    TempDir dir;
    WriteFile(dir / "KEEPSAFE.CFG", "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n");
    ::chmod((dir / "KEEPSAFE.CFG").c_str(), 0444);
    // The lambda's result tells the failures apart: 1 when the probe does not find the file, 2
    // when the entries are wrong, 0 when both steps work. Probe and read share one program, so the
    // read also shows that the probe left the file usable.
    int result = test::AsOrdinaryUser(dir.path(), [](const std::string& directory) {
        TestProgram program(directory);
        if (!FileExists(program.dos, "KEEPSAFE.CFG"))
            return 1;
        if (InOrder(ReadBbsDirectories(program.dos)) !=
            std::vector<std::string>{"a", "b", "c", "d", "e", "f"}) {
            return 2;
        }
        return 0;
    });
    // 77 is the result for a process that could not drop root; the mode bits would prove nothing
    // there, so the test is skipped, not passed.
    if (result == 77)
        GTEST_SKIP() << "cannot give up root here";
    EXPECT_EQ(result, 0);
}

TEST(FileExists, AMissingNameIsAbsentAndLeavesNothingBehind) {
    TempDir dir;
    TestProgram program(dir.path());
    EXPECT_FALSE(FileExists(program.dos, "RENEGADE.DAT"));
    EXPECT_FALSE(PathExists(dir / "RENEGADE.DAT"));
    // Channel 1 free again means that the probe closed what it opened, even though the answer was
    // no.
    EXPECT_EQ(program.dos.LowestFreeChannel(), 1);
}

// An empty file that was there is absent, and left: another program may have just truncated it to
// write it anew (the BBS rewriting RENEGADE.DAT), and its next write must find it.
TEST(FileExists, AnEmptyFileThatWasThereIsAbsentAndKept) {
    for (const char* name : {"KEEPSAFE.CFG", "RENEGADE.DAT"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        WriteFile(dir / name, "");
        TestProgram program(dir.path());
        EXPECT_FALSE(FileExists(program.dos, name));
        EXPECT_TRUE(PathExists(dir / name));
        EXPECT_EQ(ReadFile(dir / name), "");
    }
}

TEST(FileExists, APresentFileIsLeftAsItWas) {
    TempDir dir;
    WriteFile(dir / "renegade.dat", "BBS");
    // An mtime in the past, so that any write would show.
    timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, (dir / "renegade.dat").c_str(), old, 0);
    TestProgram program(dir.path());
    EXPECT_TRUE(FileExists(program.dos, "RENEGADE.DAT"));  // found case-free
    // Zeroed first, so a failed stat leaves the time at 0 and the comparison below fails instead
    // of reading garbage.
    struct stat after {};
    ::stat((dir / "renegade.dat").c_str(), &after);
    EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(ReadFile(dir / "renegade.dat"), "BBS");
}

TEST(FileExists, NamesThatAreNoPlainFile) {
    enum class Kind { DanglingLink, Directory, LinkToTheFile, LinkToAnEmptyFile };
    struct Case {
        const char* what;
        Kind kind;
        bool present;  // false: absent; a failure is expected for the directory
    };
    const Case cases[] = {
        {"a symbolic link to nothing: absent, nothing made, the link kept", Kind::DanglingLink, false},
        {"a directory: a failure naming it, the directory kept", Kind::Directory, false},
        {"a symbolic link to the file: present, the link kept", Kind::LinkToTheFile, true},
        {"a symbolic link to an empty file: absent, link and file kept", Kind::LinkToAnEmptyFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string name = dir / "RENEGADE.DAT";
        // Stays empty for the directory case, which is how the symlink step below knows to make no
        // link.
        std::string target;
        switch (c.kind) {
            case Kind::DanglingLink:
                // A relative target is resolved from the link's own directory, so a probe that
                // created a file through the link would leave missing.dat in dir, where it is
                // looked for below.
                target = "missing.dat";
                break;
            case Kind::Directory:
                test::MakeDirectories(name);
                // A file inside shows that the directory was kept with its contents, not removed
                // and made again.
                WriteFile(name + "/INSIDE", "kept");
                break;
            case Kind::LinkToTheFile:
                target = dir / "REAL.DAT";
                WriteFile(target, "BBS");
                break;
            case Kind::LinkToAnEmptyFile:
                target = dir / "EMPTY.DAT";
                WriteFile(target, "");
                break;
        }
        if (!target.empty()) {
            ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
        }
        TestProgram program(dir.path());
        if (c.kind == Kind::Directory) {
            try {
                FileExists(program.dos, "RENEGADE.DAT");
                ADD_FAILURE() << "a directory should fail the probe";
            } catch (const DosFailure& failure) {
                EXPECT_NE(std::string(failure.what()).find("RENEGADE.DAT"), std::string::npos)
                    << failure.what();
            }
            EXPECT_EQ(ReadFile(name + "/INSIDE"), "kept");
            // The checks below expect a symbolic link under this name, so the directory case must
            // stop here.
            continue;
        }
        EXPECT_EQ(FileExists(program.dos, "RENEGADE.DAT"), c.present);
        struct stat link {};
        // lstat looks at the link itself; stat would follow it, and would fail on the dangling
        // one.
        ASSERT_EQ(::lstat(name.c_str(), &link), 0);
        EXPECT_TRUE(S_ISLNK(link.st_mode));
        EXPECT_FALSE(PathExists(dir / "missing.dat"));
        if (c.kind == Kind::LinkToAnEmptyFile) {
            EXPECT_TRUE(PathExists(target));
        }
        EXPECT_EQ(program.dos.LowestFreeChannel(), 1);
    }
}

TEST(FileExists, TakesTheLowestFreeChannelAndLeavesTheOthersOpen) {
    TempDir dir;
    WriteFile(dir / "RENEGADE.DAT", "BBS");
    TestProgram program(dir.path());
    // With 1 and 3 taken, the lowest free channel is 2, so a probe using a fixed channel 1 or 3
    // would close one of these.
    program.dos.OpenOutput("CONS:", 1);
    program.dos.OpenOutput("THREE.TXT", 3);
    EXPECT_TRUE(FileExists(program.dos, "RENEGADE.DAT"));
    // Channel 2 was taken and given back; 1 and 3 were not touched (opening one closes it).
    EXPECT_TRUE(program.dos.IsOpen(1));
    EXPECT_TRUE(program.dos.IsOpen(3));
    EXPECT_FALSE(program.dos.IsOpen(2));
    program.dos.WriteText(3, "still open");
    // Closed before the file is read back, so the check does not depend on when the text reaches
    // the disk.
    program.dos.CloseAllFiles();
    EXPECT_EQ(ReadFile(dir / "THREE.TXT"), "still open");
}

TEST(FileExists, ANameThatCanNeitherBeOpenedNorCreatedIsAFailure) {
    TempDir dir;
    test::MakeDirectories(dir / "ro");
    ::chmod((dir / "ro").c_str(), 0555);  // a write-protected disk
    int result = test::AsOrdinaryUser(dir.path(), [](const std::string& directory) {
        TestProgram program(directory + "/ro");
        try {
            FileExists(program.dos, "RENEGADE.DAT");
        } catch (const DosFailure& failure) {
            // The whole message is compared: DOS wording, the name as asked for, then the system's
            // reason. 0 is the expected text, 1 another DosFailure, and 2 below means that the
            // probe returned without failing.
            return std::string(failure.what()) == "Access denied: RENEGADE.DAT (Permission denied)" ? 0 : 1;
        }
        return 2;
    });
    if (result == 77)
        GTEST_SKIP() << "cannot give up root here";
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace keepsafe
