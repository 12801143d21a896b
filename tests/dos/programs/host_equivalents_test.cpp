#include "dos/programs/host_equivalents.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dos/kernel/dos_wildcards.h"
#include "dos/shell/command_session_fixture.h"
#include "host/host_files.h"
#include "restore/zip_restore.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::CommandFixture;
using test::DirectoryNames;
using test::MadeDirectory;
using test::MakeDirectories;
using test::MakeExecutable;
using test::PathExists;
using test::ReadFile;
using test::RunTool;
using test::TempDir;
using test::WriteFile;

// The names an archive lists, from zipinfo -1 or arj's listing.
std::vector<std::string> ZipEntries(const std::string& archive) {
    std::string listing;
    RunTool({"zipinfo", "-1", archive}, &listing);
    std::vector<std::string> names;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    std::sort(names.begin(), names.end());
    return names;
}

// Catches what the host equivalents say on standard error while it lives.
class StandardErrorCapture {
  public:
    StandardErrorCapture() : file_(dir_ / "stderr.txt") {
        saved_ = ::dup(STDERR_FILENO);
        int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StandardErrorCapture() { Restore(); }
    std::string Text() {
        Restore();
        return ReadFile(file_);
    }

  private:
    void Restore() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }
    TempDir dir_;
    std::string file_;
    int saved_ = -1;
};

// A BBS directory with what backups meet: files in both cases, a dot-file, a subdirectory.
void FillDirectory(const CommandFixture& fixture) {
    WriteFile(fixture.InBbs("RENEGADE.DAT"), std::string(300, 'r'));
    WriteFile(fixture.InBbs("users.dat"), "users");
    WriteFile(fixture.InBbs(".hidden"), "dot");
    MakeDirectories(fixture.InBbs("SUB"));
    WriteFile(fixture.InBbs("SUB/inner.txt"), "inner");
}

TEST(DosWildcards, MatchAsDosMatches) {
    struct Case {
        std::string name, pattern;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"MAIN.KSA", "*.*", true},    {"README", "*.*", true},      {".hidden", "*.*", true},
        {"a.b.c", "*.*", true},       {"main.ksa", "*.KSA", true},  {"MAIN.KSA", "*.ZIP", false},
        {"README", "*", true},        {"README", "READ*", true},    {"README.TXT", "READ*", false},
        {"ABC.DAT", "A?C.DAT", true}, {"AC.DAT", "A?C.DAT", false}, {"AB.DAT", "AB?.DAT", true},
        {"AB.DAT", "AB?.D??", true},  {"x.TXT", "*.T", false},      {"LOGS.KSA", "L*S.K*", true},
        {".", "*.*", false},          {"..", "*", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesDosPattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

TEST(Pkzip, ArchivesTheRegularFilesOfTheCurrentDirectoryOnly) {
    CommandFixture fixture;
    FillDirectory(fixture);
    CommandResult first = fixture.Run("PKZIP main.KSA *.*  >NUL:");
    EXPECT_TRUE(first.programFound);
    EXPECT_EQ(first.errorLevel, 0);
    ASSERT_TRUE(PathExists(fixture.InBbs("main.KSA")));  // the name as written
    const std::vector<std::string> expected = {".hidden", "RENEGADE.DAT", "users.dat"};
    EXPECT_EQ(ZipEntries(fixture.InBbs("main.KSA")), expected);

    EXPECT_EQ(RunTool({"unzip", "-t", "-q", fixture.InBbs("main.KSA")}), 0);
    EXPECT_EQ(fixture.console.written, "");
}

// Each equivalent takes the command lines KeepSafe runs and refuses any other with a line saying
// so: no archive is added to or made under another form, no tape written, nothing unpacked.
TEST(HostEquivalents, EachTakesOnlyKeepSafesOwnCommandLines) {
    CommandFixture fixture;
    FillDirectory(fixture);
    const std::vector<std::string> refused = {"PKZIP part *.DAT",
                                              "PKZIP main.KSA",
                                              "PKZIP C:\\OTHER\\main.KSA *.*",
                                              "PKZIP -r main.KSA *.*",
                                              "ARJ a PART.DAT *.DAT",
                                              "ARJ u main.KSA",
                                              "ARJ x main.KSA",
                                              "PKUNZIP main.KSA",
                                              "PKUNZIP -o main.KSA C:\\BBS",
                                              "PKUNZIP main.KSA C:\\BBS X.DAT",
                                              "TAPE BACKUP \\*.TXT",
                                              "TAPE backup \\*.*",
                                              "TAPE RESTORE \\*.* C:\\SAFE\\*.* /S /V=",
                                              "TAPE LIST"};
    for (const std::string& line : refused) {
        SCOPED_TRACE(line);
        StandardErrorCapture capture;
        const CommandResult result = fixture.Run(line);
        const std::string said = capture.Text();
        EXPECT_TRUE(result.programFound);
        EXPECT_NE(result.errorLevel, 0);
        EXPECT_EQ(result.problem.value_or("").rfind("Command refused: ", 0), 0u)
            << result.problem.value_or("");
        EXPECT_NE(said.find("takes only"), std::string::npos) << said;
    }
    EXPECT_EQ(DirectoryNames(fixture.bbs),
              (std::vector<std::string>{".hidden", "RENEGADE.DAT", "SUB", "users.dat"}));

    // An archive of the name already there is refused too, and left as it was: KeepSafe makes each
    // archive anew (a backup removes any spelling of it first).
    WriteFile(fixture.InBbs("MAIN.KSA"), "last night's");
    for (const char* line : {"PKZIP main.KSA *.*", "ARJ a main.KSA"}) {
        StandardErrorCapture quiet;
        EXPECT_NE(fixture.Run(line).errorLevel, 0) << line;
        EXPECT_EQ(ReadFile(fixture.InBbs("MAIN.KSA")), "last night's") << line;
    }
}

// However many files, zip is run once and writes its archive once (a name with a line break
// would take a second call).
TEST(Pkzip, ALargeDirectoryGoesInOneCall) {
    CommandFixture fixture;
    const int count = 4500;
    for (int i = 0; i < count; ++i)
        WriteFile(fixture.InBbs("MESSAGE-FILE-" + std::to_string(i) + ".DAT"), "m");
    EXPECT_EQ(fixture.Run("PKZIP msgs.KSA *.*  >NUL:").errorLevel, 0);
    EXPECT_EQ(ZipEntries(fixture.InBbs("msgs.KSA")).size(), static_cast<std::size_t>(count));
    EXPECT_EQ(fixture.terminal.handedOver, 1);
    EXPECT_EQ(fixture.terminal.handedOver, fixture.terminal.takenBack);
}

TEST(Pkzip, AnEmptyDirectoryGivesTheEmptyArchive) {
    CommandFixture fixture;
    MakeDirectories(fixture.InBbs("SUB"));  // a directory alone is nothing to add
    EXPECT_EQ(fixture.Run("PKZIP main.KSA *.*  >NUL:").errorLevel, 0);
    EXPECT_EQ(ReadFile(fixture.InBbs("main.KSA")), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    std::string listing;
    EXPECT_EQ(RunTool({"unzip", "-l", fixture.InBbs("main.KSA")}, &listing),
              1);  // unzip's "zipfile is empty"
    EXPECT_NE(listing.find("Archive:"), std::string::npos);
    // And it restores like any other: PKUNZIP's code stays in the ZIPOK band.
    EXPECT_EQ(fixture.Run("PKUNZIP main.KSA C:\\OUT > NUL").errorLevel, 1);
}

TEST(Pkzip, WithoutZipInstalledItIsABadCommand) {
    CommandFixture fixture;
    TempDir emptyPath;
    fixture.environment["PATH"] = emptyPath.path();
    WriteFile(fixture.InBbs("users.dat"), "users");
    for (const char* line : {"PKZIP main.KSA *.*  >NUL:", "PKUNZIP main.KSA C:\\BBS",
                             "ARJ a main.KSA  >NUL:", "TAPE backup \\*.* /S "}) {
        fixture.console.written.clear();
        CommandResult result = fixture.Run(line);
        EXPECT_FALSE(result.programFound) << line;
        EXPECT_EQ(fixture.console.written, "Bad command or file name\r\n") << line;
    }
    EXPECT_FALSE(PathExists(fixture.InBbs("main.KSA")));
}

TEST(Pkunzip, ExtractsIntoTheTargetAndMapsAMissingArchiveTo9) {
    CommandFixture fixture;
    FillDirectory(fixture);
    ASSERT_EQ(fixture.Run("PKZIP main.KSA *.*  >NUL:").errorLevel, 0);
    MakeDirectories(fixture.dir / "Safe");
    ASSERT_EQ(::rename(fixture.InBbs("main.KSA").c_str(), (fixture.dir / "Safe/MAIN.KSA").c_str()), 0);
    MakeDirectories(fixture.dir / "Restored");

    CommandResult result = fixture.Run("PKUNZIP C:\\SAFE\\MAIN.KSA C:\\RESTORED    > NUL");
    EXPECT_EQ(result.errorLevel, 0);
    EXPECT_EQ(ReadFile(fixture.dir / "Restored/users.dat"), "users");
    EXPECT_EQ(ReadFile(fixture.dir / "Restored/.hidden"), "dot");

    StandardErrorCapture quiet;  // unzip's word about the archives it cannot find
    EXPECT_EQ(fixture.Run("PKUNZIP C:\\SAFE\\NONE.KSA C:\\RESTORED").errorLevel, 9);
    EXPECT_EQ(fixture.Run("PKUNZIP C:\\SAFEMAIN.KSA C:\\RESTORED").errorLevel, 9);  // an Arg2 without '\'
}

TEST(Pkunzip, AsksBeforeOverwritingAndReadsTheAnswerFromStandardInput) {
    CommandFixture fixture;
    WriteFile(fixture.InBbs("users.dat"), "new");
    ASSERT_EQ(fixture.Run("PKZIP main.KSA *.*  >NUL:").errorLevel, 0);
    MakeDirectories(fixture.dir / "T");
    WriteFile(fixture.dir / "T/users.dat", "old");
    WriteFile(fixture.InBbs("NO.TXT"), "n\n");
    WriteFile(fixture.InBbs("YES.TXT"), "y\n");
    {
        StandardErrorCapture quiet;  // unzip's question
        fixture.Run("PKUNZIP main.KSA C:\\T < NO.TXT > NUL");
        EXPECT_EQ(ReadFile(fixture.dir / "T/users.dat"), "old");
        fixture.Run("PKUNZIP main.KSA C:\\T < YES.TXT > NUL");
        EXPECT_EQ(ReadFile(fixture.dir / "T/users.dat"), "new");
    }
}

// How unzip ended decides: the break keys are the user's break (255); any other signal (the OOM
// killer's, say) is a failure naming it; a warning with a member that did not land is no restore,
// while one whose member stayed as it was (a "no" to its question) is.
TEST(Pkunzip, AKilledUnzipOrAMemberPassedOverIsAFailure) {
    CommandFixture fixture;
    WriteFile(fixture.InBbs("users.dat"), "users");
    ASSERT_EQ(fixture.Run("PKZIP main.KSA *.*  >NUL:").errorLevel, 0);
    MakeDirectories(fixture.dir / "T");
    TempDir bin;
    fixture.environment["PATH"] = bin.path() + ":/usr/bin:/bin";
    MakeExecutable(bin / "unzip", "eval \"$STAND_IN\"\n");
    struct Case {
        const char* standIn;
        int errorLevel;
        const char* problem;  // nullptr: none
    };
    const Case cases[] = {
        {"kill -KILL $$", 9, "unzip was killed by signal 9 (Killed)"},
        {"kill -TERM $$", 9, "unzip was killed by signal 15 (Terminated)"},
        {"kill -INT $$", 255, nullptr},
        {"exit 1", 9, "unzip passed over users.dat"},
        {"for target; do :; done; echo kept > \"$target\"/USERS.DAT; exit 1", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.standIn);
        fixture.environment["STAND_IN"] = c.standIn;
        StandardErrorCapture quiet;
        const CommandResult result = fixture.Run("PKUNZIP main.KSA C:\\T");
        EXPECT_EQ(result.errorLevel, c.errorLevel);
        if (c.problem == nullptr)
            EXPECT_EQ(result.problem, std::nullopt);
        else
            EXPECT_EQ(result.problem, std::string("Not restored: main.KSA (") + c.problem + ")");
    }
}

TEST(Pkunzip, TurnsUnzipsOwnCodesIntoPkunzipsCodes) {
    CommandFixture fixture;
    TempDir bin;
    fixture.environment["PATH"] = bin.path();
    MakeExecutable(bin / "unzip", "exit $STAND_IN_CODE\n");
    WriteFile(fixture.InBbs("A.KSA"), "stands for the archive");
    // A damaged archive (2, 3), one only partly extracted (81) and a run out of memory (4 to 8)
    // land with "no archive" (9), where UNZIP.BAT ends the restore; each failure names the
    // archive and what unzip's code means. Only 0 and 1 (a warning) are success.
    struct Case {
        int unzipCode, pkunzipCode;
        const char* reason;  // a part of the failure line; nullptr: none
    };
    const std::vector<Case> cases = {
        {0, 0, nullptr},
        {1, 1, nullptr},
        {2, 9, "unzip exit code 2: damaged data"},
        {3, 9, "unzip exit code 3: a damaged archive structure"},
        {4, 9, "out of memory"},
        {8, 9, "out of memory"},
        {9, 9, "not a ZIP archive"},
        {11, 11, "not in it"},
        {50, 50, "the disk is full"},
        {51, 51, "ends too early"},
        {80, 255, nullptr},
        {81, 9, "a compression method unzip cannot do"},
        {82, 11, "encrypted"},
    };
    for (const Case& c : cases) {
        fixture.environment["STAND_IN_CODE"] = std::to_string(c.unzipCode);
        const CommandResult result = fixture.Run("PKUNZIP A.KSA C:\\BBS");
        EXPECT_EQ(result.errorLevel, c.pkunzipCode) << c.unzipCode;
        EXPECT_EQ(fixture.session.errorLevel, c.pkunzipCode);
        if (c.reason == nullptr) {
            EXPECT_EQ(result.problem, std::nullopt) << c.unzipCode;
        } else {
            EXPECT_NE(result.problem.value_or("").find("Not restored: A.KSA ("), std::string::npos)
                << result.problem.value_or("");
            EXPECT_NE(result.problem.value_or("").find(c.reason), std::string::npos)
                << result.problem.value_or("");
        }
    }
}

// The restore's own batch file over the real unzip: an archive that is there, and one that is not.
TEST(Pkunzip, UnzipBatchWithTheRealUnzip) {
    CommandFixture fixture;
    std::string batch;
    for (const char* line : UnzipBatchLines) batch += std::string(line) + "\r\n";
    WriteFile(fixture.InBbs("UNZIP.BAT"), batch);
    MakeDirectories(fixture.dir / "Safe");
    MakeDirectories(fixture.dir / "Msgs");
    WriteFile(fixture.dir / "Msgs/MSG1.DAT", "message");
    ASSERT_EQ(RunTool({"zip", "-q", "-j", fixture.dir / "Safe/MSGS.KSA", fixture.dir / "Msgs/MSG1.DAT"}), 0);
    ::unlink((fixture.dir / "Msgs/MSG1.DAT").c_str());

    fixture.Run("UNZIP.BAT C:\\SAFE\\MSGS.KSA C:\\MSGS > NUL");
    EXPECT_EQ(ReadFile(fixture.dir / "Msgs/MSG1.DAT"), "message");
    EXPECT_EQ(ReadFile(fixture.InBbs("ELEVEL.DAT")), "ZIPOK \r\n");

    StandardErrorCapture quiet;
    CommandResult missing = fixture.Run("UNZIP.BAT C:\\SAFE\\DATA.KSA C:\\MSGS");
    EXPECT_EQ(ReadFile(fixture.InBbs("ELEVEL.DAT")), "9 \r\n");
    EXPECT_EQ(missing.problem, std::nullopt);  // not there: the NoArchives box says all there is to say

    // A stored member with four bytes changed: unzip's bad CRC ends in the same band, and the
    // batch's caller hears which archive it was.
    std::string archive = ReadFile(fixture.dir / "Safe/MSGS.KSA");
    const std::size_t data = archive.find("message");
    ASSERT_NE(data, std::string::npos);
    archive.replace(data + 1, 4, "XXXX");
    WriteFile(fixture.dir / "Safe/MSGS.KSA", archive);
    ::unlink((fixture.dir / "Msgs/MSG1.DAT").c_str());
    CommandResult damaged = fixture.Run("UNZIP.BAT C:\\SAFE\\MSGS.KSA C:\\MSGS");
    EXPECT_EQ(ReadFile(fixture.InBbs("ELEVEL.DAT")), "9 \r\n");
    EXPECT_NE(damaged.problem.value_or("").find("MSGS.KSA (unzip exit code 2"), std::string::npos)
        << damaged.problem.value_or("");
}

// Info-ZIP zip run in directory on the names given, paths as given (-y: a link stored as a link).
void Zip(const std::string& archive, const std::vector<std::string>& names, const std::string& directory,
         bool links = false) {
    std::vector<std::string> argv = {"zip", "-q", "-X"};
    if (links)
        argv.push_back("-y");
    argv.push_back(archive);
    argv.insert(argv.end(), names.begin(), names.end());
    ASSERT_EQ(RunTool(argv, nullptr, directory), 0);
}

// Members land on the file there whose name matches case-free (an exact match first), names
// keep their control bytes, and the overwrite question is still unzip's, answered from stdin.
TEST(Pkunzip, MembersLandCaseFreeOnWhatIsThereWithTheirNamesAsStored) {
    CommandFixture fixture;
    const std::string packed = MadeDirectory(fixture.dir / "PACKED");
    const std::string logs = MadeDirectory(fixture.dir / "LOGS");
    WriteFile(packed + "/SYSOP.LOG", "restored\r\n");
    WriteFile(packed + "/CALLERS.LOG", "callers\r\n");
    WriteFile(packed + "/a\x01.txt", "one");
    WriteFile(packed + "/a\x1b.txt", "escape");
    WriteFile(packed + "/a.txt", "plain");
    Zip(fixture.dir / "LOGS.KSA", {"SYSOP.LOG", "CALLERS.LOG", "a\x01.txt", "a\x1b.txt", "a.txt"}, packed);
    WriteFile(logs + "/Sysop.log", "live\r\n");
    WriteFile(logs + "/callers.log", "old callers\r\n");
    WriteFile(logs + "/CALLERS.LOG", "exact one\r\n");  // the exact spelling wins

    WriteFile(fixture.InBbs("ANSWERS.TXT"), "A\n");
    StandardErrorCapture quiet;
    CommandResult result = fixture.Run("PKUNZIP C:\\LOGS.KSA C:\\LOGS < ANSWERS.TXT");
    EXPECT_EQ(result.errorLevel, 0) << quiet.Text();
    EXPECT_EQ(DirectoryNames(logs), (std::vector<std::string>{"CALLERS.LOG", "Sysop.log", "a\x01.txt",
                                                              "a\x1b.txt", "a.txt", "callers.log"}));
    EXPECT_EQ(ReadFile(logs + "/Sysop.log"), "restored\r\n");
    EXPECT_EQ(ReadFile(logs + "/CALLERS.LOG"), "callers\r\n");
    EXPECT_EQ(ReadFile(logs + "/callers.log"), "old callers\r\n");
    EXPECT_EQ(ReadFile(logs + "/a\x1b.txt"), "escape");

    // "n" keeps the live file, under its own spelling.
    WriteFile(logs + "/Sysop.log", "live\r\n");
    WriteFile(fixture.InBbs("ANSWERS.TXT"), "N\n");
    fixture.Run("PKUNZIP C:\\LOGS.KSA C:\\LOGS < ANSWERS.TXT");
    EXPECT_EQ(ReadFile(logs + "/Sysop.log"), "live\r\n");
    EXPECT_FALSE(PathExists(logs + "/SYSOP.LOG"));
}

// An archive with a symbolic-link member is refused whole, and a target that leads off its drive
// is refused: nothing is written where a link points.
TEST(Pkunzip, RefusesLinksInTheArchiveAndTargetsOffTheirDrive) {
    CommandFixture fixture;
    TempDir outside;
    const std::string packed = MadeDirectory(fixture.dir / "PACKED");
    WriteFile(packed + "/FILE.TXT", "file");
    ASSERT_EQ(::symlink(outside.path().c_str(), (packed + "/MSGS").c_str()), 0);
    Zip(fixture.dir / "LINKS.KSA", {"FILE.TXT", "MSGS"}, packed, true);
    Zip(fixture.dir / "PLAIN.KSA", {"FILE.TXT"}, packed);
    StandardErrorCapture quiet;
    const std::string target = MadeDirectory(fixture.dir / "TARGET");
    CommandResult links = fixture.Run("PKUNZIP C:\\LINKS.KSA C:\\TARGET");
    EXPECT_EQ(links.errorLevel, 9);
    EXPECT_EQ(links.problem, "Not restored: C:\\LINKS.KSA (it holds a symbolic link, MSGS)");
    EXPECT_EQ(DirectoryNames(target), std::vector<std::string>{});

    ASSERT_EQ(::symlink(outside.path().c_str(), (fixture.dir / "AWAY").c_str()), 0);
    CommandResult away = fixture.Run("PKUNZIP C:\\PLAIN.KSA C:\\AWAY");
    EXPECT_EQ(away.errorLevel, 9);
    EXPECT_NE(away.problem.value_or("").find("leads outside its drive"), std::string::npos)
        << away.problem.value_or("");
    EXPECT_EQ(DirectoryNames(outside.path()), std::vector<std::string>{});
    // A link that stays on the drive is a directory like any other.
    ASSERT_EQ(::symlink(target.c_str(), (fixture.dir / "NEAR").c_str()), 0);
    EXPECT_EQ(fixture.Run("PKUNZIP C:\\PLAIN.KSA C:\\NEAR").errorLevel, 0) << quiet.Text();
    EXPECT_EQ(ReadFile(target + "/FILE.TXT"), "file");
}

TEST(Arj, LeavesOutDotFilesAndSaysSo) {
    CommandFixture fixture;
    FillDirectory(fixture);
    StandardErrorCapture capture;
    CommandResult result = fixture.Run("ARJ a main.KSA  >NUL:");
    std::string said = capture.Text();
    EXPECT_EQ(result.errorLevel, 0);
    // Named in a note of the backup's, never over the page.
    EXPECT_EQ(said, "");
    ASSERT_EQ(result.notes.size(), 1u);
    EXPECT_NE(result.notes[0].find(".hidden (ARJ takes no name beginning with a dot)"), std::string::npos)
        << result.notes[0];
    std::string listing;
    EXPECT_EQ(RunTool({"arj", "l", "-y", fixture.InBbs("main.KSA")}, &listing), 0);
    EXPECT_NE(listing.find("RENEGADE.DAT"), std::string::npos) << listing;
    EXPECT_NE(listing.find("users.dat"), std::string::npos);
    EXPECT_NE(listing.find("2 files"), std::string::npos) << listing;  // not the archive, not SUB
    EXPECT_EQ(listing.find(".hidden"), std::string::npos);
    EXPECT_EQ(listing.find("inner.txt"), std::string::npos);
    EXPECT_EQ(RunTool({"arj", "t", "-y", fixture.InBbs("main.KSA")}), 0);
}

TEST(Arj, NothingToAddStillLeavesAValidArchive) {
    CommandFixture fixture;
    WriteFile(fixture.InBbs(".only-a-dot-file"), "x");
    StandardErrorCapture capture;
    EXPECT_EQ(fixture.Run("ARJ a main.KSA  >NUL:").errorLevel, 0);
    capture.Text();
    // arj reads it (and counts listing no file as its one error, as for any archive).
    std::string listing;
    EXPECT_EQ(RunTool({"arj", "l", "-y", fixture.InBbs("main.KSA")}, &listing), 1) << listing;
    EXPECT_NE(listing.find("     0 file(s)"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("not an ARJ archive"), std::string::npos) << listing;
}

// arj takes every name as it is: a leading '!' (its list-file mark), brackets, '*' and '?' (its
// patterns), blanks, a leading '-'. Each archive, extracted into a fresh directory, gives back
// exactly its files, byte for byte.
TEST(Arj, EveryNameGoesInAsItIsAndComesBackByteForByte) {
    struct File {
        std::string name, bytes;
        bool isDat;
    };
    std::string allBytes;
    for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
    const std::vector<File> files = {
        {"!README.TXT", "read me first", false},
        {"NOTES[1].TXT", "notes one", false},
        {"A B.TXT", allBytes, false},
        {"-DASH.TXT", "dash", false},
        {"STAR*.TXT", "star", false},
        {" LEAD.TXT", "leading blank", false},
        {"BACK\\SLASH.TXT", "backslash", false},
        {"!LIST.DAT", "not a list", true},
        {"B[2].DAT", "bracket", true},
        {"C D.DAT", "blank", true},
        {"Q?.DAT", "question", true},
        {"plain.dat", "plain", true},
    };
    CommandFixture fixture;
    WriteFile(fixture.InBbs(".hidden"), "dot");
    MakeDirectories(fixture.InBbs("SUB"));
    WriteFile(fixture.InBbs("SUB/inner.txt"), "inner");

    struct Case {
        std::string line, archive;
        bool onlyDat;
        std::string said;  // on standard error
    };
    const std::vector<Case> cases = {
        {"ARJ a main.KSA  >NUL:", "main.KSA", false, ""},
    };
    for (std::size_t run = 0; run < cases.size(); ++run) {
        const Case& c = cases[run];
        const std::string changed(run, '+');  // each run's files differ from the last run's
        for (const File& file : files) WriteFile(fixture.InBbs(file.name), file.bytes + changed);
        StandardErrorCapture capture;
        CommandResult result = fixture.Run(c.line);
        std::string said = capture.Text();
        EXPECT_EQ(result.errorLevel, 0) << c.line << "\n" << said;
        EXPECT_EQ(result.problem, std::nullopt) << c.line;
        EXPECT_EQ(said, c.said) << c.line;

        TempDir restored;
        std::string output;
        ASSERT_EQ(RunTool({"arj", "x", "-y", fixture.InBbs(c.archive), "-ht" + restored.path()}, &output), 0)
            << c.line << "\n"
            << output;
        std::vector<std::string> expected;
        for (const File& file : files) {
            if (c.onlyDat && !file.isDat)
                continue;
            expected.push_back(file.name);
            EXPECT_EQ(ReadFile(restored / file.name), file.bytes + changed) << c.line << ": " << file.name;
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(DirectoryNames(restored.path()), expected) << c.line;
    }
}

// A member of 4 GiB or more would be kept with its size cut to 32 bits: the file is named, arj is
// never run, and no archive is made.
TEST(Arj, AFileOf4GiBOrMoreIsAFailureThatNamesIt) {
    CommandFixture fixture;
    WriteFile(fixture.InBbs("SMALL.DAT"), "small");
    ASSERT_EQ(RunTool({"truncate", "-s", "4294967296", fixture.InBbs("HUGE.DAT")}), 0);  // sparse
    StandardErrorCapture capture;
    CommandResult result = fixture.Run("ARJ a main.KSA  >NUL:");
    std::string said = capture.Text();
    const std::string problem =
        "File too large for an ARJ archive: " + fixture.InBbs("HUGE.DAT") + " (4294967296 bytes)";
    EXPECT_TRUE(result.programFound);
    EXPECT_EQ(result.errorLevel, 2);  // arj's fatal error
    EXPECT_EQ(fixture.session.errorLevel, 2);
    EXPECT_EQ(result.problem, problem);
    EXPECT_EQ(said, "ARJ: " + problem + "\n");
    EXPECT_FALSE(PathExists(fixture.InBbs("main.KSA")));
    EXPECT_EQ(fixture.terminal.handedOver, 1);  // for the message alone: arj never ran
}

TEST(Tape, BackupAndRestoreRoundTrip) {
    CommandFixture fixture;
    TempDir tapeDir;
    fixture.environment["TAPE"] = tapeDir / "tape.tar";
    WriteFile(fixture.dir / "TOP.TXT", "top");
    FillDirectory(fixture);
    MakeDirectories(fixture.InBbs("EMPTY"));

    CommandResult backup = fixture.Run("Tape backup \\*.* /S ");
    EXPECT_TRUE(backup.programFound);
    EXPECT_EQ(backup.errorLevel, 0);
    std::string listing;
    ASSERT_EQ(RunTool({"tar", "-t", "-f", tapeDir / "tape.tar"}, &listing), 0);
    for (const char* entry :
         {"TOP.TXT", "BBS/", "BBS/.hidden", "BBS/users.dat", "BBS/SUB/inner.txt", "BBS/EMPTY/"}) {
        EXPECT_NE(listing.find(std::string(entry) + "\n"), std::string::npos) << entry << " in " << listing;
    }

    // Restore into C:\SAFE, over a file that is there.
    MakeDirectories(fixture.dir / "SAFE");
    WriteFile(fixture.dir / "SAFE/TOP.TXT", "older");
    EXPECT_EQ(fixture.Run("tape restore \\*.* c:\\safe\\\\*.*  /o /s /v=").errorLevel, 0);
    EXPECT_EQ(ReadFile(fixture.dir / "SAFE/TOP.TXT"), "top");
    EXPECT_EQ(ReadFile(fixture.dir / "SAFE/BBS/SUB/inner.txt"), "inner");
    EXPECT_TRUE(PathExists(fixture.dir / "SAFE/BBS/EMPTY"));
}

// A tape backup that cannot write its list of files stops with tar's code for a fatal error and
// words on standard error, and hands its caller no words of its own: the caller names the failure.
TEST(Tape, ABackupThatCannotWriteItsListLeavesTheFailureToItsCaller) {
    CommandFixture fixture;
    TempDir tapeDir;
    fixture.environment["TAPE"] = tapeDir / "tape.tar";
    FillDirectory(fixture);
    StandardErrorCapture quiet;
    const test::ScopedEnvironment noScratch("TMPDIR", fixture.dir / "no-such-directory");
    const CommandResult backup = fixture.Run("Tape backup \\*.* /S ");
    const std::string said = quiet.Text();
    EXPECT_EQ(backup.errorLevel, 2);
    EXPECT_NE(said.find("TAPE: cannot write the list of files ("), std::string::npos) << said;
    EXPECT_EQ(backup.problem, std::nullopt);
    EXPECT_EQ(DirectoryNames(tapeDir.path()), std::vector<std::string>{});
}

// A tape is outside input: it is listed before anything is written, and refused whole when it
// holds what no BBS tree holds (a device node, a FIFO) or what leads off the tree (an absolute or
// ".." name, a link to outside). Nothing of a refused tape is written.
TEST(Tape, ATapeHoldingWhatNoBbsHoldsOrWhatLeadsOffIsRefusedBeforeAnythingIsWritten) {
    const std::string made = R"(
import sys, tarfile, io
kind, name, target = sys.argv[2], sys.argv[3], sys.argv[4]
with tarfile.open(sys.argv[1], "w", format=tarfile.GNU_FORMAT) as t:
    def add(name, kind, target=""):
        info = tarfile.TarInfo(name)
        info.type = kind
        info.linkname = target
        data = b"" if kind != tarfile.REGTYPE else b"real"
        info.size = len(data)
        t.addfile(info, io.BytesIO(data))
    add("REAL.TXT", tarfile.REGTYPE)
    add(name, {"sym": tarfile.SYMTYPE, "hard": tarfile.LNKTYPE, "chr": tarfile.CHRTYPE,
               "blk": tarfile.BLKTYPE, "fifo": tarfile.FIFOTYPE, "file": tarfile.REGTYPE}[kind], target)
)";
    struct Case {
        const char* kind;
        std::string name, target, refusal;
    };
    TempDir elsewhere;  // where the links lead: a directory of the test's own, never a system one
    const std::vector<Case> cases = {
        {"sym", "MSGS", elsewhere.path(), "a symbolic link leading off the tree, \"MSGS\""},
        {"sym", "UP", "SUB/../../x", "a symbolic link leading off the tree, \"UP\""},
        {"sym", "SUB/DEEP/FAR", "../../../x", "a symbolic link leading off the tree"},
        {"sym", "NEW\nLINE", elsewhere / "y", "a symbolic link leading off the tree, \"NEW\nLINE\""},
        {"hard", "HARD", "../../etc/passwd", "names leading off the tree (tar: Removing leading"},
        {"hard", "OWN", "/etc/passwd", "names leading off the tree (tar: Removing leading"},
        {"chr", "NULLDEV", "", "a device node, \"NULLDEV\""},
        {"blk", "DISK", "", "a device node, \"DISK\""},
        {"fifo", "PIPE", "", "a FIFO, \"PIPE\""},
        {"file", "../ESCAPED.TXT", "", "leading off the tree"},
        {"file", "/tmp/ABSOLUTE.TXT", "", "leading off the tree"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandFixture fixture;
        TempDir tapeDir;
        const std::string tape = tapeDir / "tape.tar";
        fixture.environment["TAPE"] = tape;
        ASSERT_EQ(RunTool({"python3", "-c", made, tape, c.kind, c.name, c.target}), 0);
        MakeDirectories(fixture.dir / "SAFE");
        StandardErrorCapture capture;
        const CommandResult result = fixture.Run("TAPE RESTORE \\*.* C:\\SAFE\\*.* /O /S /V=");
        const std::string said = capture.Text();
        EXPECT_NE(result.errorLevel, 0);
        EXPECT_EQ(result.problem.value_or("").rfind("Tape refused: " + tape + " (it holds ", 0), 0u)
            << result.problem.value_or("");
        EXPECT_NE(result.problem.value_or("").find(c.refusal), std::string::npos)
            << result.problem.value_or("");
        EXPECT_NE(said.find("Tape refused"), std::string::npos) << said;
        EXPECT_EQ(DirectoryNames(fixture.dir / "SAFE"), std::vector<std::string>{}) << "nothing written";
    }
}

// The tape restored is the tape listed: a FIFO (two readings, two streams, or none and a hang) and
// a device that cannot be wound back to the start between the two readings are refused unread.
TEST(Tape, ARestoreReadsOnlyATapeItCanReadTwiceFromItsStart) {
    TempDir tapeDir;
    const std::string fifo = tapeDir / "tape.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string tape, refusal;
    } cases[] = {
        {fifo, "Tape restore failed: " + fifo + " (it is neither a tape device nor a file)"},
        {"/dev/null", "Tape restore failed: /dev/null (it is not a tape drive that can be wound back)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tape);
        CommandFixture fixture;
        fixture.environment["TAPE"] = c.tape;
        MakeDirectories(fixture.dir / "SAFE");
        StandardErrorCapture capture;
        const CommandResult result = fixture.Run("TAPE RESTORE \\*.* C:\\SAFE\\*.* /O /S /V=");
        EXPECT_NE(result.errorLevel, 0);
        EXPECT_EQ(result.problem, c.refusal);
        EXPECT_EQ(DirectoryNames(fixture.dir / "SAFE"), std::vector<std::string>{});
    }
}

// Links within the tree come back; no setuid, setgid or world-write bit does; as root, the owners
// the tape records come back where they exist here.
TEST(Tape, WhatATapeMayHoldComesBackWithoutDangerousBits) {
    const std::string made = R"(
import sys, tarfile, io
with tarfile.open(sys.argv[1], "w", format=tarfile.GNU_FORMAT) as t:
    def add(name, kind, mode=0o644, target="", uid=0, gid=0):
        info = tarfile.TarInfo(name)
        info.type, info.mode, info.linkname, info.uid, info.gid = kind, mode, target, uid, gid
        data = b"real" if kind == tarfile.REGTYPE else b""
        info.size = len(data)
        t.addfile(info, io.BytesIO(data))
    add("SUB", tarfile.DIRTYPE, 0o2777)
    add("REAL.TXT", tarfile.REGTYPE, 0o644, uid=1234, gid=1234)
    add("SHELL", tarfile.REGTYPE, 0o4755)
    add("OPEN.TXT", tarfile.REGTYPE, 0o666)
    add("NEAR", tarfile.SYMTYPE, target="REAL.TXT")
    add("SUB/BACK", tarfile.SYMTYPE, target="../REAL.TXT")
    add("NOBODY.TXT", tarfile.REGTYPE, uid=4000000, gid=4000000)
)";
    CommandFixture fixture;
    TempDir tapeDir;
    const std::string tape = tapeDir / "tape.tar";
    fixture.environment["TAPE"] = tape;
    ASSERT_EQ(RunTool({"python3", "-c", made, tape}), 0);
    MakeDirectories(fixture.dir / "SAFE");
    StandardErrorCapture quiet;
    const CommandResult result = fixture.Run("TAPE RESTORE \\*.* C:\\SAFE\\*.* /O /S /V=");
    EXPECT_EQ(result.errorLevel, 0) << result.problem.value_or("");
    EXPECT_EQ(ReadFile(fixture.dir / "SAFE/NEAR"), "real");
    EXPECT_EQ(ReadFile(fixture.dir / "SAFE/SUB/BACK"), "real");
    struct Mode {
        const char* name;
        mode_t bits;
    };
    for (const Mode& m : {Mode{"SHELL", 0755}, Mode{"OPEN.TXT", 0664}, Mode{"SUB", 0775}}) {
        struct stat st {};
        ASSERT_EQ(::stat((fixture.dir / "SAFE/" + m.name).c_str(), &st), 0) << m.name;
        EXPECT_EQ(st.st_mode & 07777, m.bits) << m.name;
    }
    struct stat owned {
    }, unknown{};
    ASSERT_EQ(::stat((fixture.dir / "SAFE/REAL.TXT").c_str(), &owned), 0);
    ASSERT_EQ(::stat((fixture.dir / "SAFE/NOBODY.TXT").c_str(), &unknown), 0);
    if (::geteuid() == 0) {
        // 1234 is nobody here: the owner stays root's; a user that exists gets it back.
        EXPECT_EQ(unknown.st_uid, 0u);
        EXPECT_EQ(owned.st_uid, ::getpwuid(1234) != nullptr ? 1234u : 0u);
    } else {
        EXPECT_EQ(owned.st_uid, ::geteuid());
    }
}

// As root the owners a tape records come back only after a tar that restored the whole tape: one that
// failed on a member (here one under a name the tree has as a file) gives no owner back, and what it
// wrote is put back.
TEST(Tape, OwnersComeBackOnlyAfterATarThatRestoredTheWholeTape) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives owners back";
    const std::string made = R"(
import sys, tarfile, io
with tarfile.open(sys.argv[1], "w", format=tarfile.GNU_FORMAT) as t:
    for name in sys.argv[2:]:
        info = tarfile.TarInfo(name)
        info.uid = info.gid = 65534
        info.size = 4
        t.addfile(info, io.BytesIO(b"data"))
)";
    for (const bool tarFails : {false, true}) {
        SCOPED_TRACE(tarFails ? "tar fails" : "tar restores the whole tape");
        CommandFixture fixture;
        TempDir tapeDir;
        const std::string tape = tapeDir / "tape.tar";
        fixture.environment["TAPE"] = tape;
        std::vector<std::string> argv = {"python3", "-c", made, tape, "OWNED.TXT"};
        if (tarFails)
            argv.push_back("FILE.DAT/INNER");
        ASSERT_EQ(RunTool(argv), 0);
        MakeDirectories(fixture.dir / "SAFE");
        WriteFile(fixture.dir / "SAFE/FILE.DAT", "a file of the tree");
        StandardErrorCapture quiet;
        const CommandResult result = fixture.Run("TAPE RESTORE \\*.* C:\\SAFE\\*.* /O /S /V=");
        EXPECT_EQ(result.errorLevel != 0, tarFails);
        struct stat owned {};
        if (tarFails) {
            // The failed restore is undone: no file of the tape stays, and no owner went anywhere.
            EXPECT_NE(::lstat((fixture.dir / "SAFE/OWNED.TXT").c_str(), &owned), 0);
            EXPECT_EQ(ReadFile(fixture.dir / "SAFE/FILE.DAT"), "a file of the tree");
            EXPECT_NE(result.problem.value_or("").find("the BBS is as it was before the restore"),
                      std::string::npos)
                << result.problem.value_or("");
            continue;
        }
        ASSERT_EQ(::lstat((fixture.dir / "SAFE/OWNED.TXT").c_str(), &owned), 0);
        EXPECT_EQ(owned.st_uid, 65534u);
    }
}

// Where a tape may go and what it may hold: never the whole system (the Linux root as the drive's
// root), never a file made on /dev for a drive that is not there, never a directory.
TEST(Tape, RefusesTheWholeSystemAndATapeThatIsNoTape) {
    TempDir tapeDir;
    struct Case {
        const char* what;
        std::string drives, tape, refusal;
    };
    CommandFixture here;
    const Case cases[] = {
        {"no drive mapped: the drive's root is /", "", tapeDir / "tape.tar",
         "the drive's root is the whole system"},
        {"no tape drive", "C=" + here.dir.path(), "/dev/keepsafe-no-such-tape",
         "there is no tape drive of that name"},
        {"no tape device under /dev", "C=" + here.dir.path(), "/dev/shm", "it is not a tape device"},
        {"a directory", "C=" + here.dir.path(), tapeDir.path(), "it is neither a tape device nor a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrivePaths paths(c.drives, here.bbs);
        test::RecordingConsole console;
        test::CountingTerminal terminal;
        HostPrograms programs(here.bbs);
        Environment environment = ProcessEnvironment();
        environment["TAPE"] = c.tape;
        CommandSession session{paths, console, terminal, programs, environment};
        StandardErrorCapture quiet;
        const CommandResult result = RunCommandLine(session, "TAPE backup \\*.* /S ");
        EXPECT_NE(result.errorLevel, 0);
        EXPECT_NE(result.problem.value_or("").find(c.refusal), std::string::npos)
            << result.problem.value_or("");
        EXPECT_EQ(terminal.handedOver, 1) << "tar never ran";
        if (c.drives.empty()) {
            // Nor is a tape restored into the whole system.
            const CommandResult restore = RunCommandLine(session, "TAPE RESTORE \\*.* \\*.*  /O /S /V=");
            EXPECT_NE(restore.problem.value_or("").find(c.refusal), std::string::npos)
                << restore.problem.value_or("");
        }
    }
    EXPECT_EQ(DirectoryNames(tapeDir.path()), std::vector<std::string>{});
}

// A BBS directory the sysop made a link to another disk is taped with its files, as the archive
// backups take them; any other link is taped as a link. The tape itself is never on it.
TEST(Tape, AConfiguredDirectoryThatIsALinkIsTapedWithItsFiles) {
    CommandFixture fixture;
    TempDir otherDisk, tapeDir;
    WriteFile(otherDisk / "F1413.MSG", "a message");
    ASSERT_EQ(::symlink(otherDisk.path().c_str(), fixture.InBbs("MSGS").c_str()), 0);
    ASSERT_EQ(::symlink(otherDisk.path().c_str(), fixture.InBbs("ELSEWHERE").c_str()), 0);
    fixture.session.configuredDirectories = {fixture.paths.Resolve("C:\\BBS\\MSGS")};
    fixture.environment["TAPE"] = fixture.dir / "tape.tar";  // on the drive it tapes
    ASSERT_EQ(fixture.Run("TAPE backup \\*.* /S ").errorLevel, 0);
    std::string listing;
    ASSERT_EQ(RunTool({"tar", "-tv", "-f", fixture.dir / "tape.tar"}, &listing), 0);
    EXPECT_NE(listing.find("BBS/MSGS/F1413.MSG"), std::string::npos) << listing;
    EXPECT_NE(listing.find("BBS/ELSEWHERE -> "), std::string::npos) << listing;
    EXPECT_EQ(listing.find("tape.ta"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("ELSEWHERE/F1413"), std::string::npos) << listing;
}

// A file that changes after the tape began is a note; a tape that reads back differently for a file
// that did not change is a failure. A failed tape never replaces the last one.
TEST(Tape, AFileChangedWhileTapedIsANoteAndAnyOtherDifferenceAFailure) {
    CommandFixture fixture;
    TempDir bin, tapeDir;
    const std::string tape = tapeDir / "tape.tar";
    WriteFile(fixture.InBbs("CALLERS.LOG"), "first caller\n");
    WriteFile(fixture.InBbs("USERS.DAT"), std::string(20000, 'u'));
    // tar, and after the tape is written something happens: the log grows, or the tape goes bad.
    const std::string realTar = "/usr/bin/tar";
    test::MakeExecutable(bin / "tar", "'" + realTar +
                                          "' \"$@\"; code=$?\n"
                                          "case \"$1\" in -c) eval \"$AFTER_WRITING\";; esac\nexit $code\n");
    fixture.environment["PATH"] = bin.path() + ":/usr/bin:/bin";
    fixture.environment["TAPE"] = tape;
    fixture.environment["AFTER_WRITING"] = "echo second caller >> '" + fixture.InBbs("CALLERS.LOG") + "'";
    CommandResult result = fixture.Run("TAPE backup \\*.* /S ");
    EXPECT_EQ(result.errorLevel, 0) << result.problem.value_or("");
    ASSERT_EQ(result.notes.size(), 1u);
    EXPECT_EQ(result.notes.front().rfind("changed while taped: C:\\BBS\\CALLERS.LOG (", 0), 0u)
        << result.notes.front();
    const std::string good = ReadFile(tape);

    // The data of USERS.DAT changed on the tape itself: the file did not change, the tape fails.
    const std::string flip =
        "python3 -c \"import sys; p=sys.argv[1]; b=bytearray(open(p,'rb').read()); i=b.find(b'uuuu'); "
        "b[i+100]^=1; open(p,'wb').write(b)\" \"$3\"";
    fixture.environment["AFTER_WRITING"] = flip;
    ::sleep(1);  // the log's last change is well before this tape begins
    result = fixture.Run("TAPE backup \\*.* /S ");
    EXPECT_EQ(result.errorLevel, 1);
    EXPECT_NE(result.problem.value_or("").find("differs for C:\\BBS\\USERS.DAT, which did not change"),
              std::string::npos)
        << result.problem.value_or("");
    EXPECT_EQ(ReadFile(tape), good) << "the last tape stays";
    EXPECT_FALSE(PathExists(tapeDir / "tape.ta$"));
}

// The names an archiver's own syntax could take for something else, a line break included: each
// goes in under its own name with both methods and comes back byte for byte.
TEST(HostArchivers, NamesTheArchiversCouldMisreadComeBackByteForByte) {
    const std::vector<std::string> names = {"LINE\nBREAK.TXT", "!BANG.TXT", "NOTES[1].TXT", "-DASH.TXT",
                                            "@AT.TXT",         " LEAD.TXT", "PLAIN.TXT",    "BACK\\SLASH.TXT",
                                            "CR\rIN.TXT",      "ENDS.CR\r", "-\nDASH.TXT"};
    struct Method {
        const char* line;
        const char* archive;
        std::vector<std::string> extract;  // then the archive and the directory to fill
    };
    const Method methods[] = {
        {"PKZIP main.KSA *.*  >NUL:", "main.KSA", {"unzip", "-q", "-^"}},
        {"ARJ a main.KSA  >NUL:", "main.KSA", {"arj", "x", "-y"}},
    };
    for (const Method& method : methods) {
        SCOPED_TRACE(method.line);
        CommandFixture fixture;
        for (const std::string& name : names) WriteFile(fixture.InBbs(name), "bytes of " + name);
        StandardErrorCapture quiet;
        ASSERT_EQ(fixture.Run(method.line).errorLevel, 0) << quiet.Text();
        const std::string out = MadeDirectory(fixture.dir / "OUT");
        std::vector<std::string> extract = method.extract;
        extract.push_back(fixture.InBbs(method.archive));
        if (extract[0] == "unzip")
            extract.push_back("-d");
        extract.push_back(out + "/");
        ASSERT_EQ(RunTool(extract, nullptr, out), 0);
        std::vector<std::string> expected = names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(DirectoryNames(out), expected);
        for (const std::string& name : names)
            EXPECT_EQ(ReadFile(out + "/" + name), "bytes of " + name) << name;
    }
}

}  // namespace
}  // namespace keepsafe
