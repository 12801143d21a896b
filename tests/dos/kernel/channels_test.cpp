/*
 * Drives numbered file channels against real files in a temporary directory and compares what
 * reaches the disk. A test opens a channel by number, reads or writes through it and usually
 * closes it before looking at the file, since writes may be held until then. Binary channels take
 * one-based positions, text channels work in lines ending in CR LF, and the console names lead to
 * a recording device instead of a file. Failures arrive as DosFailure, whose exact text the tests
 * compare.
 */
#include "dos/kernel/channels.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dos/kernel/dos_failure.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Collects the console's output in order. The bytes are appended to its own string, because a view
// need not stay valid after the call.
class RecordingConsole : public ConsoleDevice {
  public:
    std::string written;
    void WriteConsole(std::string_view bytes) override { written += bytes; }
};

// File channels started in a fresh temporary directory.
class ChannelsTest : public ::testing::Test {
  protected:
    // The order of these members matters: the paths need the directory's name, and the channels
    // are built from the paths and the console. Destruction runs backwards, so the channels go
    // before the directory they have files in.
    TempDir dir;
    DrivePaths paths{"", dir.path()};
    RecordingConsole console;
    FileChannels channels{paths, console};

    // The action is a plain function pointer, so only lambdas without captures fit and they get
    // the channels as their argument. Exceptions other than DosFailure pass through and fail the
    // test.
    std::string FailureOf(void (*action)(FileChannels&)) {
        try {
            action(channels);
        } catch (const DosFailure& failure) {
            return failure.what();
        }
        return "no failure";
    }
};

// The block fills positions 1 to 16000 and "b" lands on 16001. Writing "cd" at 16005 leaves 16002
// to 16004 as a gap of three zero bytes and makes the length 16006. Position 2 is index 1 of the
// expected string.
TEST_F(ChannelsTest, WriteAtPutsBytesAtTheirOneBasedPositionAndGrowsTheFile) {
    channels.OpenBinary("ARC.KSA", 2);
    const std::string block(16000, 'a');
    channels.WriteAt(2, 1, block);
    channels.WriteAt(2, 16001, "b");
    EXPECT_EQ(channels.FileLength(2), 16001);
    channels.WriteAt(2, 16005, "cd");  // past the end: the gap reads as zero bytes
    EXPECT_EQ(channels.FileLength(2), 16006);
    channels.WriteAt(2, 2, "X");  // over the present contents
    channels.CloseFile(2);
    std::string expected = block + "b" + std::string(3, '\0') + "cd";
    expected[1] = 'X';
    EXPECT_EQ(ReadFile(dir / "ARC.KSA"), expected);
}

// After four bytes the reading stands at position 5. The write at position 1 does not move it, and
// the "x" at position 6 must appear in the next read, so bytes fetched ahead may not hide a later
// write. The failure text repeats the name as it was opened, in lower case.
TEST_F(ChannelsTest, ReadBytesFollowOneAnotherFromTheFirstByteAndFailPastTheEnd) {
    WriteFile(dir / "MAIN.KSA", "0123456789");
    channels.OpenBinary("main.ksa", 1);  // found case-free
    EXPECT_EQ(channels.FileLength(1), 10);
    EXPECT_EQ(channels.ReadBytes(1, 4), "0123");
    channels.WriteAt(1, 1, "AB");  // writing does not move the reading
    channels.WriteAt(1, 6, "x");   // and what is written ahead of it is what it reads there
    EXPECT_EQ(channels.ReadBytes(1, 6), "4x6789");
    EXPECT_EQ(FailureOf([](FileChannels& c) { c.ReadBytes(1, 1); }), "Input past end of file: main.ksa");
}

// Blocks of a large file come back as they are in it, however the reading is done underneath.
TEST_F(ChannelsTest, ReadBytesOfALargeFileInBlocksGiveTheFileWhole) {
    std::string bytes;
    // The pattern repeats after 251 bytes, which does not divide 16000. A block that is repeated,
    // skipped or shifted by one block length therefore differs from the right one.
    for (int i = 0; i < 700000; ++i) bytes += static_cast<char>((i * 131) % 251);
    WriteFile(dir / "BIG.KSA", bytes);
    channels.OpenBinary("BIG.KSA", 1);
    std::string read;
    while (read.size() + 16000 <= bytes.size()) read += channels.ReadBytes(1, 16000);
    // The loop takes 43 whole blocks, 688000 bytes, and this read takes the remaining 12000.
    // Asking for a full block here would run past the end and fail.
    read += channels.ReadBytes(1, static_cast<std::int32_t>(bytes.size() - read.size()));
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(FailureOf([](FileChannels& c) { c.ReadBytes(1, 1); }), "Input past end of file: BIG.KSA");
}

// The length is 0 as soon as the channel is open, and closing it without a write still leaves the
// empty file behind.
TEST_F(ChannelsTest, OpenBinaryCreatesAMissingFileEmpty) {
    channels.OpenBinary("NEW.DAT", 3);
    EXPECT_TRUE(channels.IsOpen(3));
    EXPECT_EQ(channels.FileLength(3), 0);
    channels.CloseFile(3);
    EXPECT_TRUE(test::PathExists(dir / "NEW.DAT"));
    EXPECT_EQ(ReadFile(dir / "NEW.DAT"), "");
}

// The check's result under the rights of an ordinary user; 77 skips.
void AsOrdinaryUser(const std::string& directory, int (*check)(const std::string&)) {
    // The check gives 0 for success and its own number for the step that failed, so a wrong result
    // names the step. A skip returns only from this helper; the test that called it goes on with
    // its next line.
    int result = test::AsOrdinaryUser(directory, check);
    if (result == 77)
        GTEST_SKIP() << "cannot give up root here";
    EXPECT_EQ(result, 0);
}

// Root may write a file whatever its mode says, so the refusal can only be seen under an ordinary
// user's rights. Opening still succeeds and reading works; the failure is put off until the first
// write.
TEST(Channels, OpenBinaryFallsBackToReadingWhenWritingIsRefused) {
    TempDir dir;
    WriteFile(dir / "KEEPSAFE.CFG", "C:\\RG\r\n");
    ::chmod((dir / "KEEPSAFE.CFG").c_str(), 0444);
    AsOrdinaryUser(dir.path(), [](const std::string& directory) {
        DrivePaths paths("", directory);
        RecordingConsole console;
        FileChannels channels(paths, console);
        channels.OpenBinary("KEEPSAFE.CFG", 1);
        if (channels.FileLength(1) != 7)
            return 1;
        if (channels.ReadBytes(1, 7) != "C:\\RG\r\n")
            return 2;
        try {
            channels.WriteAt(1, 1, "x");
            // Reached only if the write was accepted, which would mean the channel is not limited
            // to reading.
            return 3;
        } catch (const DosFailure& failure) {
            if (std::string(failure.what()) != "Bad file mode: KEEPSAFE.CFG (not open for writing)")
                return 4;
        }
        return 0;
    });
    EXPECT_EQ(ReadFile(dir / "KEEPSAFE.CFG"), "C:\\RG\r\n");
}

// With no permission at all the fallback to reading is refused too, so the failure must come from
// the open itself. The check gives 1 for a wrong message and 2 when the open succeeds.
TEST(Channels, AFileThatCanBeNeitherWrittenNorReadIsAFailure) {
    TempDir dir;
    WriteFile(dir / "LOCKED.DAT", "x");
    ::chmod((dir / "LOCKED.DAT").c_str(), 0);
    AsOrdinaryUser(dir.path(), [](const std::string& directory) {
        DrivePaths paths("", directory);
        RecordingConsole console;
        FileChannels channels(paths, console);
        try {
            channels.OpenBinary("LOCKED.DAT", 1);
        } catch (const DosFailure& failure) {
            return std::string(failure.what()) == "Access denied: LOCKED.DAT (Permission denied)" ? 0 : 1;
        }
        return 2;
    });
}

// WriteText adds no line end and WriteLine adds CR LF, so an empty WriteLine finishes the line
// begun before it. OpenOutput empties a file that exists, while OpenAppend keeps it and writes
// after its end.
TEST_F(ChannelsTest, TextChannelsWriteTruncateAppendAndReadEntries) {
    channels.OpenOutput("UNZIP.BAT", 2);
    channels.WriteText(2, "@ECHO OFF");
    channels.WriteLine(2, "");
    channels.WriteLine(2, "PKUNZIP %1");
    channels.CloseFile(2);
    EXPECT_EQ(ReadFile(dir / "UNZIP.BAT"), "@ECHO OFF\r\nPKUNZIP %1\r\n");

    channels.OpenAppend("unzip.bat", 3);  // the existing file, whatever the case
    channels.WriteLine(3, "EXIT");
    channels.CloseFile(3);
    EXPECT_EQ(ReadFile(dir / "UNZIP.BAT"), "@ECHO OFF\r\nPKUNZIP %1\r\nEXIT\r\n");

    channels.OpenOutput("UNZIP.BAT", 2);  // emptied
    channels.CloseFile(2);
    EXPECT_EQ(ReadFile(dir / "UNZIP.BAT"), "");

    channels.OpenAppend("Sysop.log", 3);  // created when missing
    channels.WriteLine(3, "entry");
    // The channel is not closed by number here, so the entry on disk shows that closing all files
    // also writes out what they still hold.
    channels.CloseAllFiles();
    EXPECT_EQ(ReadFile(dir / "Sysop.log"), "entry\r\n");
    EXPECT_FALSE(channels.IsOpen(3));
}

// A symbolic link at the name (one an archive brought, say) is refused, not written through.
TEST_F(ChannelsTest, TextChannelsNeverWriteThroughASymbolicLink) {
    TempDir outside;
    WriteFile(outside / "victim", "victim");
    ASSERT_EQ(::symlink((outside / "victim").c_str(), (dir / "UNZIP.BAT").c_str()), 0);
    EXPECT_THROW(channels.OpenOutput("UNZIP.BAT", 2), DosFailure);
    // The other spelling checks that a link found by the case-free lookup is refused as well.
    EXPECT_THROW(channels.OpenAppend("unzip.bat", 3), DosFailure);
    // The contents also show that the refusal came before any truncation; opening for output
    // through the link would have emptied the file.
    EXPECT_EQ(ReadFile(outside / "victim"), "victim");
}

TEST_F(ChannelsTest, ReadFieldReadsEntriesAcrossTheReadBuffer) {
    // Entries long enough that several of them straddle the boundaries of the read buffer.
    std::string text;
    std::vector<std::string> entries;
    // The entries are 303 to 342 characters long, nearly 13000 bytes in all with their line ends.
    // Both length and letter change from one to the next, so a piece lost or repeated at a buffer
    // boundary shows.
    for (int i = 0; i < 40; ++i) {
        entries.push_back("C:\\" +
                          std::string(static_cast<std::size_t>(300 + i), static_cast<char>('A' + i % 26)));
        text += entries.back() + "\r\n";
    }
    WriteFile(dir / "LONG.CFG", text);
    channels.OpenInput("LONG.CFG", 51);
    for (const std::string& entry : entries) EXPECT_EQ(channels.ReadField(51), entry);
    // All 40 entries have been read, and the line end after the last one must not count as a
    // further, empty entry.
    EXPECT_EQ(FailureOf([](FileChannels& c) { c.ReadField(51); }), "Input past end of file: LONG.CFG");
}

// Channel 1 was not opened in this test and channel 5 is closed twice; callers may close without
// asking IsOpen first.
TEST_F(ChannelsTest, CloseFileOnAChannelThatHoldsNothingDoesNothing) {
    channels.OpenOutput("A.TXT", 5);
    channels.CloseFile(1);
    channels.CloseFile(5);
    channels.CloseFile(5);
    EXPECT_FALSE(channels.IsOpen(5));
}

// The console on channel 1 counts as taken, like a file. With 1 and 3 in use the gap at 2 is found
// first, and once that is filled the next free number is 4.
TEST_F(ChannelsTest, LowestFreeChannelCountsFromOne) {
    EXPECT_EQ(channels.LowestFreeChannel(), 1);
    channels.OpenOutput("CONS:", 1);
    channels.OpenOutput("B.TXT", 3);
    EXPECT_EQ(channels.LowestFreeChannel(), 2);
    channels.OpenOutput("C.TXT", 2);
    EXPECT_EQ(channels.LowestFreeChannel(), 4);
}

TEST_F(ChannelsTest, TheConsoleDeviceTakesEveryWriteAtOnce) {
    // The device is recognised in either case and with or without the colon.
    for (const char* name : {"CONS:", "cons:", "Cons", "CON", "con:"}) {
        channels.OpenOutput(name, 1);
        // Cleared after the open, so that only the bytes of the writes below are compared.
        console.written.clear();
        channels.WriteText(1, "\x1b[2J");
        EXPECT_EQ(console.written, "\x1b[2J") << name;  // before the next write is made
        channels.WriteLine(1, "OK");
        EXPECT_EQ(console.written, "\x1b[2JOK\r\n") << name;
        channels.CloseFile(1);
    }
    // Without the device check these names would have become ordinary files in the current
    // directory.
    EXPECT_FALSE(test::PathExists(dir / "CONS:"));
    EXPECT_FALSE(test::PathExists(dir / "CON"));
}

// FIRST.TXT is not closed by name, yet its "1" must be on disk: reopening the channel has to write
// out the old file before the number passes to the new one.
TEST_F(ChannelsTest, ReopeningAChannelClosesWhatWasOpenOnIt) {
    channels.OpenOutput("FIRST.TXT", 2);
    channels.WriteText(2, "1");
    channels.OpenOutput("SECOND.TXT", 2);
    channels.WriteText(2, "2");
    channels.CloseFile(2);
    EXPECT_EQ(ReadFile(dir / "FIRST.TXT"), "1");
    EXPECT_EQ(ReadFile(dir / "SECOND.TXT"), "2");
}

TEST_F(ChannelsTest, FailuresNameTheOperationThePathAsGivenAndTheReason) {
    test::MakeDirectories(dir / "ADIR");
    // Opening a FIFO normally waits for the other end, and none exists here. An open that did not
    // refuse it at once could hang the test.
    ASSERT_EQ(::mkfifo((dir / "SYSOP.LOG").c_str(), 0600), 0);
    // The message has three parts: the DOS error, the path just as the caller gave it, and a
    // reason in brackets. A missing file and a missing directory share the host's reason and
    // differ only in the first part.
    struct FailureCase {
        const char* what;
        void (*action)(FileChannels&);
        const char* message;
    };
    const FailureCase cases[] = {
        {"missing input", [](FileChannels& c) { c.OpenInput("ELEVEL.DAT", 12); },
         "File not found: ELEVEL.DAT (No such file or directory)"},
        {"missing directory", [](FileChannels& c) { c.OpenOutput("NODIR\\MAIN.KSA", 2); },
         "Path not found: NODIR\\MAIN.KSA (No such file or directory)"},
        {"a directory opened as a file", [](FileChannels& c) { c.OpenInput("ADIR", 1); },
         "Access denied: ADIR (Is a directory)"},
        {"a file in the way of a directory",
         [](FileChannels& c) {
             // Made first so that F.TXT is a file; the next open then asks for something below it.
             c.OpenOutput("F.TXT", 1);
             c.OpenBinary("F.TXT\\X", 2);
         },
         "Path not found: F.TXT\\X (Not a directory)"},
        // Never a device or a FIFO where one of the program's files is wanted, and never a wait on one.
        {"a device as a file", [](FileChannels& c) { c.OpenOutput("/dev/full", 4); },
         "Access denied: /dev/full (not a regular file)"},
        {"a FIFO to append to", [](FileChannels& c) { c.OpenAppend("SYSOP.LOG", 3); },
         "Access denied: SYSOP.LOG (not a regular file)"},
        {"a FIFO to read", [](FileChannels& c) { c.OpenInput("SYSOP.LOG", 12); },
         "Access denied: SYSOP.LOG (not a regular file)"},
        {"a FIFO probed", [](FileChannels& c) { c.OpenBinary("SYSOP.LOG", 7); },
         "Access denied: SYSOP.LOG (not a regular file)"},
        {"reading an output channel",
         [](FileChannels& c) {
             c.OpenOutput("OUT.TXT", 6);
             c.ReadField(6);
         },
         "Bad file mode: OUT.TXT (not open for reading)"},
        {"writing an input channel",
         [](FileChannels& c) {
             // Creates the file, since opening for input needs one. The second open on the same
             // channel closes the output and replaces its mode, which is why the write then fails.
             c.OpenOutput("IN.TXT", 6);
             c.OpenInput("IN.TXT", 6);
             c.WriteText(6, "x");
         },
         "Bad file mode: IN.TXT (not open for writing)"},
        {"nothing open", [](FileChannels& c) { c.WriteText(9, "x"); },
         "Bad file number: #9 (WriteText on a channel with no open file)"},
        {"unmapped drive", [](FileChannels& c) { c.OpenInput("Q:\\X.DAT", 1); },
         "Invalid drive specification: Q:\\X.DAT (drive Q: is not mapped in KEEPSAFE_DRIVES)"},
    };
    for (const FailureCase& c : cases) {
        EXPECT_EQ(FailureOf(c.action), c.message) << c.what;
        // Channel numbers repeat between the cases, so each starts with none open; the case on
        // channel 9 depends on that.
        channels.CloseAllFiles();
    }
}

// Lengths and positions past 2 GiB and 4 GiB, as a large message base's archive has them: a
// sparse file, so the test writes next to nothing.
TEST_F(ChannelsTest, LengthsAndPositionsPastFourGibibytes) {
    // This is 4294983296; cut to 32 bits it would be 16000, so a narrow position anywhere on the
    // way would give a short file. Three bytes written from there end at far + 2, which is also
    // the length because positions count from 1.
    const std::int64_t far = (std::int64_t{1} << 32) + 16000;
    channels.OpenBinary("BIG.KSA", 2);
    channels.WriteAt(2, far, "end");
    EXPECT_EQ(channels.FileLength(2), far + 2);
    channels.CloseFile(2);
    struct stat st {};
    // The host's own size is checked after the close, apart from what the channel reported while
    // it was open.
    ASSERT_EQ(::stat((dir / "BIG.KSA").c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::int64_t>(st.st_size), far + 2);
    // Opened again on another channel, so this length has to come from the file and not from the
    // earlier writes.
    channels.OpenBinary("BIG.KSA", 1);
    EXPECT_EQ(channels.FileLength(1), far + 2);
}

}  // namespace
}  // namespace keepsafe
