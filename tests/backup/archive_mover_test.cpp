#include "backup/archive_mover.h"

#include <gtest/gtest.h>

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
    void Move() { MoveArchive(dos, "C:\\DEST\\", "MAIN.KSA", "MAIN.KSA"); }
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
    MoveArchive(dos, "C:\\DEST", "MAIN.KSA", "MAIN.KSA");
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
        MoveArchive(dos, "C:\\NOWHERE\\", "MAIN.KSA", "MAIN.KSA");
        FAIL() << "the move should have failed";
    } catch (const DosFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find("C:\\NOWHERE\\MAIN.KSA ("), std::string::npos)
            << failure.what();
        EXPECT_EQ(std::string(failure.what()).find("KS$"), std::string::npos) << failure.what();
    }
    EXPECT_TRUE(PathExists(source));
}

}  // namespace
}  // namespace keepsafe
