#include "dos/programs/archive_check.h"

#include <gtest/gtest.h>

#include "dos/programs/member_data_check.h"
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
    SizedNames Expected() { return FilesForArchive(source, ArchiveFormat::Zip, ""); }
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
    EXPECT_EQ(Expected().Count(), 3u);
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
    const SizedNames none = FilesForArchive(empty, ArchiveFormat::Zip, empty + "/EMPTY.ZIP");
    EXPECT_EQ(none.Count(), 1u) << "the ARJ archive is a file of the directory";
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
    const SizedNames forZip = FilesForArchive(source, ArchiveFormat::Zip, source + "/main.ksa");
    const SizedNames forArj = FilesForArchive(source, ArchiveFormat::Arj, source + "/main.ksa");
    for (std::size_t i = 0; i < forZip.Count(); ++i) zipNames.emplace_back(forZip.names[i]);
    for (std::size_t i = 0; i < forArj.Count(); ++i) arjNames.emplace_back(forArj.names[i]);
    EXPECT_EQ(zipNames, (std::vector<std::string>{".hidden", "A B.TXT", "EMPTY.LOG", "USERS.DAT"}));
    EXPECT_EQ(arjNames, (std::vector<std::string>{"A B.TXT", "EMPTY.LOG", "USERS.DAT"}));
    // A directory that cannot be read holds no files for the test to ask for: a failure, not "none".
    EXPECT_THROW(FilesForArchive(source + "/GONE", ArchiveFormat::Zip, ""), DosFailure);
}

}  // namespace
}  // namespace keepsafe

namespace keepsafe {
namespace {

// The ZIP offsets of the first member: where its CRC sits in its central directory entry and
// where its data begins, past its local header's name and extra field.
std::size_t CentralDirectoryStart(const std::string& zip) {
    const std::size_t end = zip.rfind("PK\x05\x06");
    return static_cast<unsigned char>(zip[end + 16]) | static_cast<unsigned char>(zip[end + 17]) << 8 |
           static_cast<unsigned char>(zip[end + 18]) << 16;
}
std::size_t FirstDataAt(const std::string& zip) {
    return 30 + static_cast<unsigned char>(zip[26]) + static_cast<unsigned char>(zip[28]);
}

// A directory to archive: MIXED.DAT, 360 KB of text and bytes of every value (matches near and
// far, literals), and an empty EMPTY.LOG.
std::string MixedSource(CommandFixture& fixture) {
    const std::string source = test::MadeDirectory(fixture.dir / "SRC");
    std::string mixed;
    for (int i = 0; i < 40000; ++i) mixed += static_cast<char>((i * 7919) % 251) + std::string("message ");
    WriteFile(source + "/MIXED.DAT", mixed);
    WriteFile(source + "/EMPTY.LOG", "");
    return source;
}

// Every member's data read back here, as zip packed it, and each way it can be wrong.
TEST(CheckZipData, EveryMethodZipUsesIsReadBackAndEachFaultIsFound) {
    CommandFixture fixture;
    const std::string source = MixedSource(fixture);
    WriteFile(source + "/ONE.TXT", "1");
    struct Made {
        const char* what;
        const char* option;
        DataCheck check;
    };
    const Made made[] = {
        {"deflated", "-6", DataCheck::Sound},
        {"stored", "-0", DataCheck::Sound},
        {"bzip2, left to unzip", "-Zbzip2", DataCheck::LeftToArchiver},
    };
    for (const Made& m : made) {
        SCOPED_TRACE(m.what);
        const std::string archive = fixture.dir / (std::string(m.option) + ".ZIP");
        ASSERT_EQ(RunTool({"zip", "-q", "-D", "-j", m.option, archive, "MIXED.DAT", "EMPTY.LOG", "ONE.TXT"},
                          nullptr, source),
                  0);
        EXPECT_EQ(CheckZipData(archive).check, m.check) << CheckZipData(archive).reason;
        // Whichever reads it, the whole test passes a sound archive.
        EXPECT_EQ(ArchiveProblem(fixture.session, ArchiveFormat::Zip, archive,
                                 FilesForArchive(source, ArchiveFormat::Zip, "")),
                  "");
    }

    const std::string sound = ReadFile(fixture.dir / "-0.ZIP");  // MIXED.DAT first, stored
    const std::size_t data = FirstDataAt(sound);
    const std::size_t central = CentralDirectoryStart(sound);
    struct Fault {
        const char* what;
        std::size_t at;
        const char* found;
    };
    const Fault faults[] = {
        {"a changed byte of stored data", data + 1000, "MIXED.DAT: its data has CRC-32"},
        {"the CRC the directory records", central + 16, "MIXED.DAT: its data has CRC-32"},
        {"a local header moved", 0, "MIXED.DAT: its local header is not where the directory says"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        std::string damaged = sound;
        damaged[f.at] = static_cast<char>(damaged[f.at] ^ 0x21);
        WriteFile(fixture.dir / "FAULTY.ZIP", damaged);
        const DataVerdict verdict = CheckZipData(fixture.dir / "FAULTY.ZIP");
        EXPECT_EQ(verdict.check, DataCheck::Faulty);
        EXPECT_EQ(verdict.reason.rfind(f.found, 0), 0u) << verdict.reason;
        // Whatever unzip says of it, the archive does not pass.
        EXPECT_NE(ArchiveProblem(fixture.session, ArchiveFormat::Zip, fixture.dir / "FAULTY.ZIP",
                                 FilesForArchive(source, ArchiveFormat::Zip, "")),
                  "");
    }
    // Deflated data cut or changed: the stream is damaged or unpacks wrong, never read past.
    const std::string deflated = ReadFile(fixture.dir / "-6.ZIP");
    for (std::size_t offset : {std::size_t{0}, std::size_t{5}, std::size_t{200}, std::size_t{2000}}) {
        SCOPED_TRACE(offset);
        std::string damaged = deflated;
        damaged[FirstDataAt(deflated) + offset] =
            static_cast<char>(damaged[FirstDataAt(deflated) + offset] ^ 0x5A);
        WriteFile(fixture.dir / "FAULTY.ZIP", damaged);
        EXPECT_EQ(CheckZipData(fixture.dir / "FAULTY.ZIP").check, DataCheck::Faulty);
    }
}

// The same for ARJ: every method arj packs with is read back here, a garbled archive is left to
// arj, and a changed byte of packed data is found.
TEST(CheckArjData, EveryMethodArjUsesIsReadBackAndAChangedByteIsFound) {
    CommandFixture fixture;
    const std::string source = MixedSource(fixture);
    struct Made {
        const char* what;
        std::vector<std::string> options;
        DataCheck check;
    };
    const Made made[] = {
        {"method 1", {"-m1"}, DataCheck::Sound},
        {"method 4", {"-m4"}, DataCheck::Sound},
        {"stored", {"-m0"}, DataCheck::Sound},
        {"garbled, left to arj", {"-gSECRET"}, DataCheck::LeftToArchiver},
    };
    int n = 0;
    for (const Made& m : made) {
        SCOPED_TRACE(m.what);
        const std::string archive = fixture.dir / ("M" + std::to_string(n++) + ".ARJ");
        std::vector<std::string> argv{"arj", "a", "-y"};
        argv.insert(argv.end(), m.options.begin(), m.options.end());
        argv.insert(argv.end(), {archive, "MIXED.DAT", "EMPTY.LOG"});
        ASSERT_EQ(RunTool(argv, nullptr, source), 0);
        EXPECT_EQ(CheckArjData(archive).check, m.check) << CheckArjData(archive).reason;
        if (m.check == DataCheck::Sound) {
            EXPECT_EQ(ArchiveProblem(fixture.session, ArchiveFormat::Arj, archive,
                                     FilesForArchive(source, ArchiveFormat::Arj, "")),
                      "");
        }
    }
    std::vector<ArjMember> members;
    std::string reason;
    ASSERT_TRUE(ForEachArjMember(
        fixture.dir / "M0.ARJ", [&members](ArjMember&& member) { members.push_back(std::move(member)); },
        reason));
    ASSERT_EQ(members.front().name, "MIXED.DAT");
    std::string damaged = ReadFile(fixture.dir / "M0.ARJ");
    const std::size_t at = static_cast<std::size_t>(members.front().dataOffset) + 700;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x21);
    WriteFile(fixture.dir / "FAULTY.ARJ", damaged);
    EXPECT_EQ(CheckArjData(fixture.dir / "FAULTY.ARJ").check, DataCheck::Faulty);
    EXPECT_NE(ArchiveProblem(fixture.session, ArchiveFormat::Arj, fixture.dir / "FAULTY.ARJ",
                             FilesForArchive(source, ArchiveFormat::Arj, "")),
              "");
}

}  // namespace
}  // namespace keepsafe
