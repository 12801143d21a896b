/*
 * Exercises the DOS services a program calls: free disk space, date and time, files, keys, the end
 * of the program and the running of archivers. The pure conversions are checked from tables; the
 * rest goes through a TestProgram on a temporary directory, whose disk answer, clock and keyboard
 * the tests set before they call the service. Files and archives are real ones on the host, so a
 * result is checked by looking at the directory or by listing the archive with zipinfo or arj.
 */
#include "dos/dos_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::TempDir;
using test::TestProgram;

// The answer is AX * BX * CX cut to its low 32 bits and read as signed. 64 * 65535 * 512 is
// 2147450880, just under 2^31; doubling AX gives 4294901760, which reads as -65536. BX counts
// unsigned but AX signed, so AX = FFFFh with 10 clusters of 512 gives -1 * 10 * 512 = -5120.
TEST(FreeBytesFromFunction36, DoesTheSixteenBitArithmeticOfDos) {
    struct Case {
        Function36Answer answer;
        std::int32_t bytes;
    };
    const Case cases[] = {
        {{64, 100, 512}, 3276800},
        {{64, 0xFFFF, 512}, 2147450880},        // BX = FFFFh counts 65535 clusters, not -1
        {{4, 0x8000, 512}, 67108864},           // 32768 clusters and more keep their value
        {{128, 0xFFFF, 512}, -65536},           // 2^32 - 65536 bytes: the low 32 bits, read signed
        {{64, 0x8000, 1024}, -2147483647 - 1},  // exactly 2^31 turns negative
        {{0xFFFF, 0, 0}, 0},                    // a drive that does not exist
        {{0xFFFF, 10, 512}, -5120},             // AX taken signed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FreeBytesFromFunction36(c.answer), c.bytes)
            << "AX=" << c.answer.ax << " BX=" << c.answer.bx << " CX=" << c.answer.cx;
    }
}

// A cluster is 64 * 512 = 32768 bytes and a part of one is not counted, so the 100 bytes over ten
// clusters vanish.
TEST(Function36ForFreeBytes, AnswersInClustersOf32KiloBytesCappedAt65535) {
    Function36Answer some = Function36ForFreeBytes(10 * 32768 + 100);
    EXPECT_EQ(some.ax, 64);
    EXPECT_EQ(some.cx, 512);
    EXPECT_EQ(some.bx, 10);
    EXPECT_EQ(Function36ForFreeBytes(0).bx, 0);
    // 2^31 bytes are 65536 clusters, one more than 16 bits hold; without the cap BX would wrap to
    // 0 and a huge disk would look full. Capped at 65535 clusters the product stays below 2^31, so
    // it never turns negative.
    for (std::uint64_t huge :
         {std::uint64_t{1} << 31, std::uint64_t{1} << 32, std::uint64_t{1} << 50, ~std::uint64_t{0}}) {
        Function36Answer answer = Function36ForFreeBytes(huge);
        EXPECT_EQ(answer.bx, 65535);
        EXPECT_EQ(FreeBytesFromFunction36(answer), 2147450880) << huge;  // never negative
    }
}

// Drive 0 stands for the current one. 5000000 bytes hold 152 whole clusters, so 4980736 are
// reported. The other two answers show that the 32-bit arithmetic applies here too, the negative
// result included.
TEST(DiskFreeBytes, AsksTheDiskOfTheCurrentDirectory) {
    TempDir dir;
    TestProgram program(dir.path());
    program.disk.answer = Function36ForFreeBytes(5000000);
    EXPECT_EQ(program.dos.DiskFreeBytes(0), 152 * 32768);
    program.disk.answer = Function36Answer{64, 0xFFFF, 512};
    EXPECT_EQ(program.dos.DiskFreeBytes(0), 2147450880);
    program.disk.answer = Function36Answer{128, 0xFFFF, 512};
    EXPECT_EQ(program.dos.DiskFreeBytes(0), -65536);
}

// Only C: is in the drive map. Drive 4 is a valid letter without a directory, while 40 lies beyond
// Z:; both give 0 rather than a failure.
TEST(DiskFreeBytes, AnUnmappedDriveNumberHasNoSpace) {
    TempDir dir;
    test::MakeDirectories(dir / "c");
    TestProgram program(dir / "c", {}, "C=" + dir.path() + "/c");
    EXPECT_EQ(program.dos.DiskFreeBytes(3), 64 * 65535 * 512);  // C: is drive 3
    EXPECT_EQ(program.dos.DiskFreeBytes(4), 0);                 // D: is not mapped
    EXPECT_EQ(program.dos.DiskFreeBytes(40), 0);
}

// From 50 hundredths on, the time shows the next second, with carries: 09:59:59.50 becomes
// 10:00:00. At 23:59:59.50 the carry is held back, since the date text stays that of the old day.
TEST(ClockTexts, AreTheDosDateAndTheTimeRoundedByTheHundredths) {
    struct Case {
        LocalTime time;
        const char* date;
        const char* clock;
    };
    const Case cases[] = {
        {{2024, 3, 7, 14, 5, 9, 0}, "03-07-2024", "14:05:09"},
        {{2024, 3, 7, 14, 5, 9, 49}, "03-07-2024", "14:05:09"},
        {{2024, 3, 7, 14, 5, 9, 50}, "03-07-2024", "14:05:10"},
        {{2024, 12, 31, 9, 59, 59, 50}, "12-31-2024", "10:00:00"},  // carries into minutes and hours
        {{1999, 1, 1, 0, 0, 59, 99}, "01-01-1999", "00:01:00"},
        {{2024, 3, 7, 23, 59, 59, 50}, "03-07-2024", "23:59:59"},  // never 24:00:00
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateTextOf(c.time), c.date);
        EXPECT_EQ(TimeTextOf(c.time), c.clock) << c.clock;
    }
}

TEST(ClockTexts, SecondsSinceMidnightComeFromTheFakeClock) {
    TempDir dir;
    TestProgram program(dir.path());
    program.clock.now = LocalTime{2024, 3, 7, 14, 5, 9, 25};
    // 14:05:09.25 is 50400 + 300 + 9.25 = 50709.25 seconds. The hundredths are kept here as a
    // fraction, while TimeText below rounds the same 25 away.
    EXPECT_FLOAT_EQ(program.dos.SecondsSinceMidnight(), 14 * 3600 + 5 * 60 + 9.25f);
    EXPECT_EQ(program.dos.DateText(), "03-07-2024");
    EXPECT_EQ(program.dos.TimeText(), "14:05:09");
    EXPECT_FLOAT_EQ(SecondsSinceMidnightOf(LocalTime{2024, 1, 1, 23, 59, 59, 99}), 86399.99f);
}

TEST(DosServices, DeleteWorksOnResolvedNamesAndNamesItsFailures) {
    TempDir dir;
    test::WriteFile(dir / "main.old", "old");
    TestProgram program(dir.path());
    program.dos.DeleteFile("MAIN.OLD");  // the file found case-free
    EXPECT_FALSE(test::PathExists(dir / "main.old"));

    // Gives the text of the DosFailure an action throws. An action that throws nothing yields "no
    // failure", which matches none of the expected texts; any other exception leaves the helper
    // and fails the test.
    auto failureOf = [](auto action) -> std::string {
        try {
            action();
        } catch (const DosFailure& failure) {
            return failure.what();
        }
        return "no failure";
    };
    EXPECT_EQ(failureOf([&] { program.dos.DeleteFile("ELEVEL.DAT"); }),
              "File not found: ELEVEL.DAT (No such file or directory)");
    // The host's reason is the same as for the missing file above. What differs is the DOS part:
    // "Path not found" when the directory itself is missing, "File not found" when only the file
    // is.
    EXPECT_EQ(failureOf([&] { program.dos.DeleteFile("NODIR\\ELEVEL.DAT"); }),
              "Path not found: NODIR\\ELEVEL.DAT (No such file or directory)");
    test::MakeDirectories(dir / "SUB");
    EXPECT_EQ(failureOf([&] { program.dos.DeleteFile("SUB"); }), "Access denied: SUB (Is a directory)");
}

TEST(DosServices, KeysBellTailAndTheEndOfTheProgram) {
    TempDir dir;
    TestProgram program(dir.path(), {"-m1", "c:\\backup\\", ""});
    // The arguments are joined by single blanks, and an empty last argument still gets its blank,
    // hence the one at the end.
    EXPECT_EQ(program.dos.CommandTail(), "-m1 c:\\backup\\ ");

    program.keyboard.Type("1\x1b");
    program.keyboard.PressFunctionKey();
    EXPECT_EQ(program.dos.ReadKey(), "1");
    EXPECT_EQ(program.dos.ReadKey(), "\x1b");
    EXPECT_EQ(program.dos.ReadKey(), "");  // a key without a character

    program.dos.Beep();
    EXPECT_EQ(program.terminal.bells, 1);

    // Both files are left open on purpose, to see that ending the program closes them.
    program.dos.OpenOutput("A.TXT", 2);
    program.dos.OpenBinary("B.DAT", 7);
    try {
        // EndProgram does not return: it leaves by throwing ProgramEnd, which carries the exit
        // code. ADD_FAILURE is reached only if it came back.
        program.dos.EndProgram();
        ADD_FAILURE() << "EndProgram returned";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exitCode, 0);
    }
    EXPECT_FALSE(program.dos.IsOpen(2));
    EXPECT_FALSE(program.dos.IsOpen(7));
}

TEST(DosServices, ChangeDirectoryMovesTheDirectoryTheFilesAreFoundIn) {
    TempDir dir;
    test::MakeDirectories(dir / "rg/msgs");
    test::WriteFile(dir / "rg/msgs/ELEVEL.DAT", "ZIPOK\r\n");
    TestProgram program(dir / "rg");
    // The name is matched without regard to case, and the path kept afterwards has the host's own
    // spelling, "msgs".
    program.dos.ChangeDirectory("MSGS");
    EXPECT_EQ(program.dos.Paths().CurrentHostDirectory().Str(), dir / "rg/msgs");
    program.dos.OpenInput("elevel.dat", 12);
    EXPECT_EQ(program.dos.ReadField(12), "ZIPOK");
}

// The listing a backup takes before its archiver runs is what the archiver equivalent archives:
// the directory is read once, so a file that comes after the listing is not in tonight's ZIP
// archive (arj, which scans the directory itself, may take it: a file that came late is no
// fault either way).
TEST(DosServices, AnArchiverIsHandedTheListingTakenBeforeIt) {
    TempDir dir;
    test::MakeDirectories(dir / "rg/msgs");
    test::WriteFile(dir / "rg/msgs/A.DAT", "abc");
    test::WriteFile(dir / "rg/msgs/.HIDDEN", "x");
    TestProgram program(dir / "rg");
    const HostPath msgs(dir / "rg/msgs");
    for (const char* line : {"PKZIP msgs.KSA *.* >NUL:", "ARJ a msgs.KSA >NUL:"}) {
        SCOPED_TRACE(line);
        const Result<DirectoryListing> listing = ListDirectory(msgs);
        ASSERT_TRUE(listing.Ok()) << listing.Reason();
        // Made between the listing and the run, so an archiver that scanned the directory again
        // would pick it up.
        test::WriteFile(dir / "rg/msgs/LATE.DAT", "came after the listing");
        EXPECT_EQ(program.dos.RunArchiver(msgs, listing.Value(), line).errorLevel, 0);
        test::ToolResult listed =
            test::RunTool({std::string(line[0] == 'P' ? "zipinfo" : "arj"),
                           std::string(line[0] == 'P' ? "-1" : "l"), dir / "rg/msgs/msgs.KSA"},
                          dir.path());
        EXPECT_NE(listed.output.find("A.DAT"), std::string::npos) << listed.output;
        // Only the ZIP archive is held to the listing; for ARJ the late file may be in or out.
        if (line[0] == 'P') {
            EXPECT_EQ(listed.output.find("LATE.DAT"), std::string::npos) << listed.output;
        }
        // Both files must go before the next round. A LATE.DAT left behind would be in the second
        // listing from the start, and the old archive would be there when ARJ runs.
        ASSERT_EQ(::unlink((dir / "rg/msgs/msgs.KSA").c_str()), 0);
        ASSERT_EQ(::unlink((dir / "rg/msgs/LATE.DAT").c_str()), 0);
    }
}

// Both archiver equivalents run beside others; a sysop's own ARJ in the main directory runs alone.
TEST(DosServices, TheArchiverEquivalentsRunAheadAndASysopsOwnDoesNot) {
    TempDir dir;
    test::MakeDirectories(dir / "rg");
    TestProgram equivalents(dir / "rg");
    EXPECT_TRUE(equivalents.dos.ArchiverRunsAhead("PKZIP msgs.KSA *.* >NUL:"));
    EXPECT_TRUE(equivalents.dos.ArchiverRunsAhead("ARJ a msgs.KSA >NUL:"));
    // Unpacking is not run ahead, even where no program of the sysop's stands in the way.
    EXPECT_FALSE(equivalents.dos.ArchiverRunsAhead("PKUNZIP msgs.KSA C:\\RG"));
    TempDir own;
    test::MakeDirectories(own / "rg");
    test::MakeExecutable(own / "rg/ARJ", "exit 0\n");
    TestProgram sysops(own / "rg");
    EXPECT_FALSE(sysops.dos.ArchiverRunsAhead("ARJ a msgs.KSA >NUL:"));
    // The sysop's ARJ changes the answer for ARJ lines alone; PKZIP in the same directory still
    // runs ahead.
    EXPECT_TRUE(sysops.dos.ArchiverRunsAhead("PKZIP msgs.KSA *.* >NUL:"));
}

// ARJ started ahead does the one-at-a-time job: the listed files but the dot-files archived, the
// note of each dot-file left out, and its scratch directory and list gone once it is finished.
TEST(DosServices, ArjStartedAheadArchivesTheListingAndNotesTheDotFiles) {
    TempDir dir;
    test::MakeDirectories(dir / "rg/msgs/SUB");
    test::MakeDirectories(dir / "tmp");
    // Set before the archiver starts, so that its scratch files land in a directory the test can
    // look into.
    test::ScopedEnvironment scratch("TMPDIR", dir / "tmp");
    test::WriteFile(dir / "rg/msgs/A.DAT", "abc");
    test::WriteFile(dir / "rg/msgs/.HIDDEN", "x");
    TestProgram program(dir / "rg");
    const HostPath msgs(dir / "rg/msgs");
    const Result<DirectoryListing> listing = ListDirectory(msgs);
    ASSERT_TRUE(listing.Ok()) << listing.Reason();
    StartedArchiver started = program.dos.StartArchiver(msgs, listing.Value(), "ARJ a msgs.KSA >NUL:");
    // A start that is already done has no process to wait for, and its result holds the problem;
    // the steps below need one that is running.
    ASSERT_FALSE(started.done) << started.result.problem.value_or("");
    ASSERT_GE(started.program.pid, 0);
    EXPECT_FALSE(test::DirectoryNames(dir / "tmp").empty());  // arj's scratch, held while it runs
    std::vector<std::pair<pid_t, int>> ended;
    // The wait ends with the first archiver reported, or after 60 looks, so a hanging arj fails
    // the test instead of blocking it.
    for (int look = 0; look < 60 && ended.empty(); ++look)
        ended = program.dos.RunningArchivers().WaitForEnds(-1, 1000);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].first, started.program.pid);
    // The job is completed only here: FinishArchiver takes the status that the wait gave and turns
    // it into the error level and the notes. The scratch directory is checked to be empty only
    // after this call.
    const CommandResult result = program.dos.FinishArchiver(started, ended[0].second);
    EXPECT_EQ(result.errorLevel, 0);
    EXPECT_TRUE(result.programRan);
    ASSERT_EQ(result.notes.size(), 1u);
    // The job's directory, not the one current once it has ended.
    EXPECT_EQ(result.notes[0],
              "not archived: " + (dir / "rg/msgs") + "\\.HIDDEN (ARJ takes no name beginning with a dot)");
    const test::ToolResult listed = test::RunTool({"arj", "l", dir / "rg/msgs/msgs.KSA"}, dir.path());
    // The listing held three kinds of entry: the plain file is archived, the dot-file is left out
    // with a note, and the subdirectory is left out without one, as the single note above shows.
    EXPECT_NE(listed.output.find("A.DAT"), std::string::npos) << listed.output;
    EXPECT_EQ(listed.output.find("HIDDEN"), std::string::npos) << listed.output;
    EXPECT_EQ(listed.output.find("SUB"), std::string::npos) << listed.output;
    EXPECT_TRUE(test::DirectoryNames(dir / "tmp").empty());
}

}  // namespace
}  // namespace keepsafe
