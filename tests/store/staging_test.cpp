#include "store/staging.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backup/backup_fixture.h"

namespace keepsafe {
namespace {

using test::PathExists;
using test::PatternBytes;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(TemporaryArchiveName, LastCharacterBecomesDollar) {
    EXPECT_EQ(TemporaryArchiveName("C:\\DEST\\MAIN.KSA"), "C:\\DEST\\MAIN.KS$");
    EXPECT_EQ(TemporaryArchiveName("D:\\SAVEMSGS.KSA"), "D:\\SAVEMSGS.KS$");
    const HostPath path = TemporaryArchivePath(HostPath("/d/MAIN.KSA", "D:\\MAIN.KSA"));
    EXPECT_EQ(path.Str(), "/d/MAIN.KS$");
    EXPECT_EQ(path.Shown(), "D:\\MAIN.KS$");
}

// Every length the copy meets lands byte for byte: none, a part of a block, whole blocks, a whole
// read of sixteen blocks, and past it; a source shorter than the length asked is a failure.
TEST(CopyInBlocks, CopiesEveryLengthByteForByte) {
    TempDir dir;
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{16000}, std::size_t{16001},
                                     std::size_t{256000}, std::size_t{256001}, std::size_t{3 * 256000 + 7}}) {
        SCOPED_TRACE(length);
        const std::string bytes = PatternBytes(length, static_cast<unsigned>(length));
        WriteFile(dir / "FROM", bytes);
        const int from = ::open((dir / "FROM").c_str(), O_RDONLY);
        const int to = ::open((dir / "TO").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(from, 0);
        ASSERT_GE(to, 0);
        const Outcome copied = CopyInBlocks(from, to, length);
        EXPECT_TRUE(copied.Ok()) << copied.Reason();
        ::close(to);
        EXPECT_EQ(ReadFile(dir / "TO"), bytes);
        const int shortTo = ::open((dir / "SHORT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_FALSE(CopyInBlocks(from, shortTo, length + 1).Ok());
        ::close(shortTo);
        ::close(from);
    }
}

// A real archive of a directory of three files, with the listing it is held to.
class PlaceArchiveTest : public ::testing::Test {
  protected:
    TempDir bbs;
    TempDir made;  // where the archiver left its archive (beside the files, it would be listed)
    HostPath source{made / "MAIN.KSA"};
    Result<DirectoryListing> listing = Failure{};
    ArchiveCheck demand;

    void SetUp() override {
        WriteFile(bbs / "USERS.DAT", PatternBytes(20000, 3));
        WriteFile(bbs / "A B.TXT", "a blank in the name");
        WriteFile(bbs / "EMPTY.LOG", "");
        listing = ListDirectory(HostPath(bbs.path()));
        ASSERT_TRUE(listing.Ok()) << listing.Reason();
        ASSERT_EQ(
            test::RunTool({"zip", "-q", "-j", source.Str(), "USERS.DAT", "A B.TXT", "EMPTY.LOG"}, bbs.path())
                .status,
            0);
        demand.format = ArchiveFormat::Zip;
        demand.expected = &listing.Value();
    }
    std::string FailureOf(const HostPath& place) {
        try {
            PlaceCheckedArchive(source, place, demand, "C:\\DEST\\MAIN.KSA");
        } catch (const DosFailure& failure) {
            return failure.what();
        }
        return "";
    }
};

// Within one file system the tested archive itself is renamed to its place: the same file (inode)
// ends there, owner-only, none at the source; one that fails its test stays where it was made.
TEST_F(PlaceArchiveTest, WithinOneFileSystemTheTestedArchiveIsRenamedIntoPlace) {
    TempDir destination;
    const HostPath place(destination / "MAIN.KS$");
    ::chmod(source.CStr(), 0644);
    struct stat before {};
    ASSERT_EQ(::stat(source.CStr(), &before), 0);
    EXPECT_EQ(FailureOf(place), "");
    struct stat after {};
    ASSERT_EQ(::stat(place.CStr(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "renamed, not copied";
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_FALSE(PathExists(source.Str()));

    WriteFile(source.Str(), "not an archive at all");
    const HostPath second(destination / "SECOND.KS$");
    EXPECT_EQ(
        FailureOf(second).rfind("Archive check failed: C:\\DEST\\MAIN.KSA (it is not a sound ZIP archive", 0),
        0u);
    EXPECT_EQ(ReadFile(source.Str()), "not an archive at all");
    EXPECT_FALSE(PathExists(second.Str()));
}

// What the archiver left is no archive: nothing goes to the destination, and the failure says so.
TEST_F(PlaceArchiveTest, AMissingOrEmptyArchiveIsAFailureThatPlacesNothing) {
    TempDir destination;
    const HostPath place(destination / "MAIN.KS$");
    ASSERT_EQ(::unlink(source.CStr()), 0);
    EXPECT_EQ(FailureOf(place), "Archive not made: C:\\DEST\\MAIN.KSA (the archiver left no archive)");
    WriteFile(source.Str(), "");
    EXPECT_EQ(FailureOf(place), "Archive not made: C:\\DEST\\MAIN.KSA (the archiver left an empty file)");
    EXPECT_FALSE(PathExists(place.Str()));
    EXPECT_TRUE(PathExists(source.Str()));
}

// A problem the demand excuses (a file that changed while it was archived) is no failure; any other is.
TEST_F(PlaceArchiveTest, OnlyTheProblemsNotExcusedFailTheArchive) {
    TempDir destination;
    WriteFile(bbs / "USERS.DAT", PatternBytes(20001, 3));  // as if it grew while zip read it
    listing = ListDirectory(HostPath(bbs.path()));
    demand.expected = &listing.Value();
    EXPECT_EQ(FailureOf(HostPath(destination / "FIRST.KS$")),
              "Archive check failed: C:\\DEST\\MAIN.KSA (USERS.DAT holds 20000 bytes, the file 20001)");
    demand.excused = [](const ArchiveProblem& problem) { return problem.member == "USERS.DAT"; };
    EXPECT_EQ(FailureOf(HostPath(destination / "SECOND.KS$")), "");
}

// A destination that is not there fails naming the archive's final name, never the temporary.
TEST_F(PlaceArchiveTest, AMissingDestinationFailsNamingTheFinalName) {
    TempDir destination;
    const std::string failure = FailureOf(HostPath(destination / "NOWHERE/MAIN.KS$"));
    EXPECT_NE(failure.find("C:\\DEST\\MAIN.KSA ("), std::string::npos) << failure;
    EXPECT_EQ(failure.find("KS$"), std::string::npos) << failure;
    EXPECT_TRUE(PathExists(source.Str()));
}

// Across file systems the archive is copied: a new owner-only file at its place, tested, and the
// source deleted only then; a copy that fails its test is removed and the source stays.
TEST_F(PlaceArchiveTest, AcrossFileSystemsTheArchiveIsCopiedTestedAndOnlyThenDeleted) {
    struct stat here {
    }, shm{};
    if (::stat(bbs.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    char name[] = "/dev/shm/keepsafe-place-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string other = name;
    const std::string archive = ReadFile(source.Str());
    const HostPath place(other + "/MAIN.KS$");
    EXPECT_EQ(FailureOf(place), "");
    EXPECT_EQ(ReadFile(place.Str()), archive);
    struct stat st {};
    ASSERT_EQ(::lstat(place.CStr(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(PathExists(source.Str()));

    WriteFile(source.Str(), PatternBytes(40000, 20));
    const HostPath second(other + "/SECOND.KS$");
    EXPECT_EQ(FailureOf(second).rfind("Archive check failed: C:\\DEST\\MAIN.KSA (", 0), 0u);
    EXPECT_FALSE(PathExists(second.Str()));
    EXPECT_TRUE(PathExists(source.Str()));

    // A name standing at the place is never written through or over.
    WriteFile(other + "/VICTIM", "not to be touched");
    ASSERT_EQ(::symlink((other + "/VICTIM").c_str(), (other + "/LINK.KS$").c_str()), 0);
    ASSERT_EQ(::unlink(source.CStr()), 0);
    ASSERT_EQ(
        test::RunTool({"zip", "-q", "-j", source.Str(), "USERS.DAT", "A B.TXT", "EMPTY.LOG"}, bbs.path())
            .status,
        0);
    EXPECT_NE(FailureOf(HostPath(other + "/LINK.KS$")), "");
    EXPECT_EQ(ReadFile(other + "/VICTIM"), "not to be touched");
    test::RunTool({"rm", "-rf", other}, "/");
}

}  // namespace
}  // namespace keepsafe
