#include "dos/programs/archive_check.h"

#include <gtest/gtest.h>

#include "dos/shell/command_session_fixture.h"

namespace keepsafe {
namespace {

using test::CommandFixture;
using test::ReadFile;
using test::RunTool;
using test::WriteFile;

// A directory of three files archived by the real zip and arj, checked against what was handed over.
class ArchiveCheckTest : public ::testing::Test {
  protected:
    CommandFixture fixture;
    std::string source = test::MadeDirectory(fixture.dir / "SRC");
    void SetUp() override {
        WriteFile(source + "/USERS.DAT", std::string(5000, 'u'));
        WriteFile(source + "/A B.TXT", "blank in the name\r\n");
        WriteFile(source + "/EMPTY.LOG", "");
    }
    std::vector<ArchivedFile> Expected() { return FilesForArchive(source, ArchiveFormat::Zip, ""); }
    std::string Zip() {
        const std::string archive = fixture.dir / "MAIN.KSA";
        EXPECT_EQ(
            RunTool({"zip", "-q", "-D", "-j", archive, "USERS.DAT", "A B.TXT", "EMPTY.LOG"}, nullptr, source),
            0);
        return archive;
    }
    std::string Arj() {
        const std::string archive = fixture.dir / "MAIN.ARJ";
        EXPECT_EQ(RunTool({"arj", "a", "-y", archive, "USERS.DAT", "A B.TXT", "EMPTY.LOG"}, nullptr, source),
                  0);
        return archive;
    }
    std::string Problem(ArchiveFormat format, const std::string& archive) {
        return ArchiveProblem(fixture.session, format, archive, Expected());
    }
};

TEST_F(ArchiveCheckTest, SoundArchivesOfBothFormatsHoldEveryFileHandedOver) {
    EXPECT_EQ(Expected().size(), 3u);
    EXPECT_EQ(Problem(ArchiveFormat::Zip, Zip()), "");
    EXPECT_EQ(Problem(ArchiveFormat::Arj, Arj()), "");
    std::vector<ArchivedFile> members;
    std::string reason;
    ASSERT_TRUE(ReadArjMembers(Arj(), members, reason)) << reason;
    EXPECT_EQ(members.size(), 3u);
}

// Each way an archive can fail its test names what is wrong.
TEST_F(ArchiveCheckTest, DamagedTruncatedIncompleteOrForeignArchivesAreNamed) {
    const std::string zip = Zip();
    const std::string bytes = ReadFile(zip);
    struct Case {
        const char* what;
        std::string archive;
        ArchiveFormat format;
        const char* problem;
    };
    std::string damaged = bytes;
    // A byte of USERS.DAT's compressed data, past its local header's name and extra field.
    const std::size_t data =
        30 + static_cast<unsigned char>(bytes[26]) + static_cast<unsigned char>(bytes[28]);
    damaged[data + 2] = static_cast<char>(damaged[data + 2] ^ 0x5A);
    WriteFile(fixture.dir / "DAMAGED.KSA", damaged);
    WriteFile(fixture.dir / "TRUNCATED.KSA", bytes.substr(0, bytes.size() / 2));
    const Case cases[] = {
        {"a flipped byte", fixture.dir / "DAMAGED.KSA", ArchiveFormat::Zip, "unzip finds it damaged"},
        {"half the archive", fixture.dir / "TRUNCATED.KSA", ArchiveFormat::Zip,
         "it is not a sound ZIP archive"},
        {"an ARJ archive for a ZIP one", Arj(), ArchiveFormat::Zip, "it is not a sound ZIP archive"},
        {"a ZIP archive for an ARJ one", zip, ArchiveFormat::Arj, "it is not a sound ARJ archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(Problem(c.format, c.archive).find(c.problem), std::string::npos)
            << Problem(c.format, c.archive);
    }
}

TEST_F(ArchiveCheckTest, AMissingFileOrADifferentSizeIsAProblem) {
    const std::string zip = Zip();
    WriteFile(source + "/USERS.DAT", std::string(5001, 'u'));
    EXPECT_EQ(Problem(ArchiveFormat::Zip, zip), "USERS.DAT holds 5000 bytes, the file 5001");
    WriteFile(source + "/LATE.DAT", "made after the archive");
    EXPECT_EQ(Problem(ArchiveFormat::Zip, zip), "LATE.DAT is missing");
}

// The archives an empty directory gets: the 22-byte end record, and the ARJ equivalent's own.
TEST_F(ArchiveCheckTest, EmptyArchivesOfAnEmptyDirectoryPass) {
    const std::string empty = test::MadeDirectory(fixture.dir / "EMPTY");
    fixture.session.paths.ChangeDirectory("C:\\EMPTY");
    ASSERT_EQ(fixture.Run("PKZIP EMPTY.ZIP").errorLevel, 0);
    ASSERT_EQ(fixture.Run("ARJ a EMPTY.ARJ").errorLevel, 0);
    const std::vector<ArchivedFile> none = FilesForArchive(empty, ArchiveFormat::Zip, empty + "/EMPTY.ZIP");
    EXPECT_EQ(none.size(), 1u) << "the ARJ archive is a file of the directory";
    EXPECT_EQ(ArchiveProblem(fixture.session, ArchiveFormat::Zip, empty + "/EMPTY.ZIP", {}), "");
    EXPECT_EQ(ArchiveProblem(fixture.session, ArchiveFormat::Arj, empty + "/EMPTY.ARJ", {}), "");
}

// What ARJ is handed leaves out the dot-files the ARJ equivalent leaves out; the archive itself
// is never among the files, however it is named.
TEST_F(ArchiveCheckTest, FilesForArchiveLeaveOutTheArchiveAndForArjTheDotFiles) {
    WriteFile(source + "/.hidden", "x");
    WriteFile(source + "/main.ksa", "the archive in the making");
    test::MakeDirectories(source + "/SUBDIR");
    std::vector<std::string> zipNames, arjNames;
    for (const ArchivedFile& f : FilesForArchive(source, ArchiveFormat::Zip, source + "/main.ksa"))
        zipNames.push_back(f.name);
    for (const ArchivedFile& f : FilesForArchive(source, ArchiveFormat::Arj, source + "/main.ksa"))
        arjNames.push_back(f.name);
    EXPECT_EQ(zipNames, (std::vector<std::string>{".hidden", "A B.TXT", "EMPTY.LOG", "USERS.DAT"}));
    EXPECT_EQ(arjNames, (std::vector<std::string>{"A B.TXT", "EMPTY.LOG", "USERS.DAT"}));
    // A directory that cannot be read holds no files for the test to ask for: a failure, not "none".
    EXPECT_THROW(FilesForArchive(source + "/GONE", ArchiveFormat::Zip, ""), DosFailure);
}

}  // namespace
}  // namespace keepsafe
