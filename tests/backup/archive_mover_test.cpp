#include "backup/archive_mover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backup/backup_fixture.h"

namespace keepsafe {
namespace {

using test::BackupTree;
using test::PathExists;
using test::PatternBytes;
using test::ReadFile;
using test::WriteFile;

TEST(MoveBlocks, FullBlocksThenAShorterLastOne) {
    struct Case {
        std::int32_t length;
        std::vector<MoveBlock> blocks;
    };
    const Case cases[] = {
        {0, {}},
        {16000, {{1, 16000}}},
        {16001, {{1, 16000}, {16001, 1}}},
        {32000, {{1, 16000}, {16001, 16000}}},
    };
    for (const Case& c : cases) EXPECT_EQ(MoveBlocks(c.length), c.blocks) << "length " << c.length;
}

// A length past what 32 bits hold: the blocks reach the end without wrapping.
TEST(MoveBlocks, LengthsPastFourGibibytesEndOnTheirLastByte) {
    const std::int64_t length = (std::int64_t{3} << 30) + 5;  // 3 GiB and 5 bytes
    const std::vector<MoveBlock> blocks = MoveBlocks(length);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.size(), static_cast<std::size_t>(length / MoveBlockSize + 1));
    EXPECT_EQ(blocks.back().position + blocks.back().length - 1, length);
}

TEST(TemporaryArchiveName, LastCharacterBecomesDollar) {
    EXPECT_EQ(TemporaryArchiveName("C:\\DEST\\MAIN.KSA"), "C:\\DEST\\MAIN.KS$");
    EXPECT_EQ(TemporaryArchiveName("D:\\SAVEMSGS.KSA"), "D:\\SAVEMSGS.KS$");
}

// The mover works on the current directory of drive C:, the BBS main directory here.
class MoveArchiveTest : public ::testing::Test {
  protected:
    BackupTree tree;
    std::string source = tree.hostDirectory["MAIN.KSA"] + "/MAIN.KSA";
    std::string finalPath = tree.destination + "/MAIN.KSA";
    std::string temporary = tree.destination + "/MAIN.KS$";
    DosServices& dos = tree.program().dos;
    // The block copy, as across two file systems; the rename within one is tried on its own.
    void Move() { MoveArchive(dos, "C:\\DEST\\", "MAIN.KSA", "MAIN.KSA", nullptr, MoveWay::AlwaysCopy); }
};

TEST_F(MoveArchiveTest, CopiesByteForByteAndDeletesTheSource) {
    const std::string archive = PatternBytes(40000, 7);
    WriteFile(source, archive);
    Move();
    EXPECT_EQ(ReadFile(finalPath), archive);
    EXPECT_FALSE(PathExists(source));
    EXPECT_FALSE(PathExists(temporary));
    EXPECT_FALSE(dos.IsOpen(1)) << "the ConsoleChannel stays closed after a move";
    EXPECT_FALSE(dos.IsOpen(2));
}

TEST_F(MoveArchiveTest, ReplacesALongerEarlierArchiveAndAnInterruptedTemporary) {
    WriteFile(finalPath, PatternBytes(50000, 8));
    WriteFile(temporary, PatternBytes(45000, 9));  // left by a run that was killed mid-move
    const std::string archive = PatternBytes(16001, 10);
    WriteFile(source, archive);
    Move();
    EXPECT_EQ(ReadFile(finalPath), archive) << "no bytes of the earlier archive behind the new one";
    EXPECT_FALSE(PathExists(temporary));
}

TEST_F(MoveArchiveTest, AppendsTheNameToTheDestinationWithoutASeparator) {
    const std::string archive = PatternBytes(100, 11);
    WriteFile(source, archive);
    MoveArchive(dos, "C:\\DEST", "MAIN.KSA", "MAIN.KSA", nullptr, MoveWay::AlwaysCopy);
    EXPECT_EQ(ReadFile(tree.root / "DESTMAIN.KSA"), archive);
}

// The archiver ran but left nothing: an earlier archive is kept, none becomes an empty file.
TEST_F(MoveArchiveTest, MissingOrEmptySourceNeverOverwritesAnEarlierArchive) {
    struct Case {
        bool sourceExists;
        bool earlierArchive;
    };
    for (const Case c : {Case{false, true}, Case{true, true}, Case{false, false}, Case{true, false}}) {
        SCOPED_TRACE(testing::Message() << "source " << c.sourceExists << " earlier " << c.earlierArchive);
        const std::string earlier = PatternBytes(20000, 12);
        if (c.earlierArchive)
            WriteFile(finalPath, earlier);
        else
            ::unlink(finalPath.c_str());
        if (c.sourceExists)
            WriteFile(source, "");
        Move();
        EXPECT_EQ(ReadFile(finalPath), c.earlierArchive ? earlier : "");
        EXPECT_FALSE(PathExists(source));
        EXPECT_FALSE(PathExists(temporary));
    }
}

// A failure midway leaves the earlier backup and the new archive where they were.
TEST_F(MoveArchiveTest, FailureToOpenTheTemporaryKeepsBothArchives) {
    const std::string earlier = PatternBytes(30000, 13);
    const std::string archive = PatternBytes(40000, 14);
    WriteFile(finalPath, earlier);
    WriteFile(source, archive);
    test::MakeDirectories(temporary);  // the temporary name cannot be opened as a file
    try {
        Move();
        FAIL() << "the move should have failed";
    } catch (const DosFailure& failure) {
        // Named by the archive's final name, the one the sysop knows, with the system's reason.
        const std::string message = failure.what();
        EXPECT_NE(message.find("C:\\DEST\\MAIN.KSA ("), std::string::npos) << message;
        EXPECT_EQ(message.find("KS$"), std::string::npos) << message;
    }
    EXPECT_EQ(ReadFile(finalPath), earlier);
    EXPECT_EQ(ReadFile(source), archive);
    EXPECT_FALSE(dos.IsOpen(1));
    EXPECT_FALSE(dos.IsOpen(2));
}

TEST_F(MoveArchiveTest, FailureToRenameLeavesNoTemporaryBehind) {
    const std::string archive = PatternBytes(40000, 15);
    WriteFile(source, archive);
    test::MakeDirectories(finalPath);  // a directory in the way of the finalPath name
    WriteFile(finalPath + "/KEEP", "x");
    try {
        Move();
        FAIL() << "the move should have failed";
    } catch (const DosFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find("C:\\DEST\\MAIN.KSA"), std::string::npos)
            << failure.what();
    }
    EXPECT_FALSE(PathExists(temporary));
    EXPECT_EQ(ReadFile(source), archive);
    EXPECT_EQ(ReadFile(finalPath + "/KEEP"), "x");
}

TEST_F(MoveArchiveTest, MissingDestinationDirectoryFailsNamingThePath) {
    WriteFile(source, PatternBytes(500, 16));
    try {
        MoveArchive(dos, "C:\\NOWHERE\\", "MAIN.KSA", "MAIN.KSA", nullptr, MoveWay::AlwaysCopy);
        FAIL() << "the move should have failed";
    } catch (const DosFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find("C:\\NOWHERE\\MAIN.KSA ("), std::string::npos)
            << failure.what();
        EXPECT_EQ(std::string(failure.what()).find("KS$"), std::string::npos) << failure.what();
    }
    EXPECT_TRUE(PathExists(source));
}

// A link standing where the temporary goes is removed, never written through; the archive that
// lands is its owner's alone.
TEST_F(MoveArchiveTest, TemporaryIsANewOwnerOnlyFileNeverALinksTarget) {
    const std::string victim = tree.root / "VICTIM";
    WriteFile(victim, "not to be touched");
    ASSERT_EQ(::symlink(victim.c_str(), temporary.c_str()), 0);
    const std::string archive = PatternBytes(20000, 17);
    WriteFile(source, archive);
    Move();
    EXPECT_EQ(ReadFile(victim), "not to be touched");
    EXPECT_EQ(ReadFile(finalPath), archive);
    struct stat st {};
    ASSERT_EQ(::lstat(finalPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(PathExists(temporary));
}

// The archive made where it is to stand stays there: moved onto itself it would be lost.
TEST_F(MoveArchiveTest, MoverKeepsArchiveWhenDestinationIsItsSource) {
    const std::string archive = PatternBytes(30000, 18);
    WriteFile(source, archive);
    for (const char* destination : {"C:\\BBS\\MAIN\\", "", "C:\\BBS\\MAIN\\..\\MAIN\\"}) {
        SCOPED_TRACE(destination);
        MoveArchive(dos, destination, "MAIN.KSA", "MAIN.KSA");
        EXPECT_EQ(ReadFile(source), archive);
        EXPECT_FALSE(PathExists(tree.hostDirectory["MAIN.KSA"] + "/MAIN.KS$"));
    }
}

// With a check, a copy that fails it replaces nothing: the earlier archive and the source stay,
// no temporary is left, and the failure names the final name.
TEST_F(MoveArchiveTest, CopyThatFailsItsCheckReplacesNothing) {
    const std::string earlier = PatternBytes(30000, 19);
    WriteFile(finalPath, earlier);
    const std::string notAnArchive = PatternBytes(40000, 20);
    WriteFile(source, notAnArchive);
    ArchiveCheck check;
    try {
        MoveArchive(dos, "C:\\DEST\\", "MAIN.KSA", "MAIN.KSA", &check);
        FAIL() << "the move should have failed";
    } catch (const DosFailure& failure) {
        EXPECT_EQ(std::string(failure.what()).rfind("Archive check failed: C:\\DEST\\MAIN.KSA (", 0), 0u)
            << failure.what();
    }
    EXPECT_EQ(ReadFile(finalPath), earlier);
    EXPECT_EQ(ReadFile(source), notAnArchive);
    EXPECT_FALSE(PathExists(temporary));
}

// Within one file system a tested archive is renamed into place: the same file (inode) ends at
// the destination, none at the source, no temporary, owner-only; one that fails the test stays.
TEST_F(MoveArchiveTest, WithinOneFileSystemTheTestedArchiveIsRenamedIntoPlace) {
    const std::string directory = tree.hostDirectory["MAIN.KSA"];
    ASSERT_EQ(test::RunTool({"zip", "-q", "-j", source, directory + "/RENEGADE.DAT"}, directory).status, 0);
    ::chmod(source.c_str(), 0644);
    struct stat before {};
    ASSERT_EQ(::stat(source.c_str(), &before), 0);
    ArchiveCheck check;
    check.expected.Add("RENEGADE.DAT", ReadFile(directory + "/RENEGADE.DAT").size());
    WriteFile(finalPath, "last night's");
    MoveArchive(dos, "C:\\DEST\\", "MAIN.KSA", "MAIN.KSA", &check);
    struct stat after {};
    ASSERT_EQ(::stat(finalPath.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "renamed, not copied";
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_FALSE(PathExists(source));
    EXPECT_FALSE(PathExists(temporary));

    WriteFile(source, "not an archive at all");
    EXPECT_THROW(MoveArchive(dos, "C:\\DEST\\", "MAIN.KSA", "MAIN.KSA", &check), DosFailure);
    EXPECT_EQ(ReadFile(source), "not an archive at all");
    EXPECT_EQ(after.st_ino, [&] {
        struct stat now {};
        ::stat(finalPath.c_str(), &now);
        return now.st_ino;
    }()) << "the earlier archive stays";
}

}  // namespace
}  // namespace keepsafe
