#include "archive/archive_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "archive/arj_headers.h"
#include "dos/shell/command_session_fixture.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::MadeDirectory;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

int RunIn(const std::vector<std::string>& argv, const std::string& directory) {
    return test::RunTool(argv, directory).status;
}

std::string Tool(const char* name) {
    for (const char* directory : {"/usr/bin", "/bin"}) {
        const std::string path = std::string(directory) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return "";
}

std::vector<ProblemKind> Kinds(const ArchiveVerdict& verdict) {
    std::vector<ProblemKind> kinds;
    for (const ArchiveProblem& problem : verdict.problems) kinds.push_back(problem.kind);
    return kinds;
}

// A BBS directory of five files, names an archiver or a reader could split or cut included, archived
// by the real zip and arj, and checked against its listing.
class ArchiveCheckTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string source = MadeDirectory(dir / "SRC");
    Result<DirectoryListing> listing = Failure{};

    void SetUp() override {
        std::string mixed;
        for (int i = 0; i < 40000; ++i)
            mixed += static_cast<char>((i * 7919) % 251) + std::string("message ");
        WriteFile(source + "/USERS.DAT", mixed);
        WriteFile(source + "/A B.TXT", "blank in the name\r\n");
        WriteFile(source + "/EMPTY.LOG", "");
        WriteFile(source + "/BACK\\SLASH.TXT", "a backslash in a Linux name");
        WriteFile(source + "/CR\rIN.TXT", "a carriage return in the name");
        Relist();
    }
    void Relist() {
        listing = ListDirectory(HostPath(source));
        ASSERT_TRUE(listing.Ok()) << listing.Reason();
    }
    std::string Zip(const std::string& name = "MAIN.KSA", const std::string& option = "-6") {
        return ZipOf(source, name, option);
    }
    // An archive of the five files' names, made of the files in from.
    std::string ZipOf(const std::string& from, const std::string& name, const std::string& option = "-6") {
        const std::string archive = dir / name;
        EXPECT_EQ(RunIn({"zip", "-q", "-D", "-j", option, archive, "USERS.DAT", "A B.TXT", "EMPTY.LOG",
                         "BACK\\SLASH.TXT", "CR\rIN.TXT"},
                        from),
                  0);
        return archive;
    }
    std::string Arj(const std::string& name = "MAIN.ARJ", const std::string& method = "-m1") {
        return ArjOf(source, name, method);
    }
    std::string ArjOf(const std::string& from, const std::string& name, const std::string& method = "-m1") {
        const std::string archive = dir / name;
        EXPECT_EQ(RunIn({"arj", "a", "-y", "-x.*", method, archive, "*"}, from), 0);
        return archive;
    }
    ArchiveVerdict Check(ArchiveFormat format, const std::string& archive, bool withTester = true) {
        ArchiveCheck check;
        check.archive = HostPath(archive);
        check.format = format;
        check.expected = &listing.Value();
        if (withTester)
            check.tester = Tool(format == ArchiveFormat::Zip ? "unzip" : "arj");
        return CheckArchive(check);
    }
    std::string Words(ArchiveFormat format, const std::string& archive) {
        return VerdictWords(Check(format, archive));
    }
};

TEST_F(ArchiveCheckTest, SoundArchivesOfBothFormatsHoldEveryFileListed) {
    for (const ArchiveFormat format : {ArchiveFormat::Zip, ArchiveFormat::Arj}) {
        const ArchiveVerdict verdict = Check(format, format == ArchiveFormat::Zip ? Zip() : Arj());
        EXPECT_TRUE(verdict.Sound()) << VerdictWords(verdict);
        EXPECT_EQ(verdict.members, 5u);
    }
}

// Each way an archive can fail its test is named, with its kind.
TEST_F(ArchiveCheckTest, DamagedTruncatedOrForeignArchivesAreNamed) {
    const std::string zip = Zip();
    const std::string bytes = ReadFile(zip);
    // A byte of USERS.DAT's compressed data, past its local header's name and extra field.
    std::string damaged = bytes;
    const std::size_t data =
        30 + static_cast<unsigned char>(bytes[26]) + static_cast<unsigned char>(bytes[28]);
    damaged[data + 200] = static_cast<char>(damaged[data + 200] ^ 0x5A);
    WriteFile(dir / "DAMAGED.KSA", damaged);
    WriteFile(dir / "TRUNCATED.KSA", bytes.substr(0, bytes.size() / 2));
    std::string arj = ReadFile(Arj("M0.ARJ", "-m0"));
    const std::size_t stored = arj.find(std::string("message "));
    arj[stored + 700] = static_cast<char>(arj[stored + 700] ^ 0x21);
    WriteFile(dir / "DAMAGED.ARJ", arj);
    WriteFile(dir / "NOTHING.KSA", "");
    struct Case {
        const char* what;
        std::string archive;
        ArchiveFormat format;
        ProblemKind kind;
        const char* words;
    };
    const Case cases[] = {
        {"a flipped byte of deflated data", dir / "DAMAGED.KSA", ArchiveFormat::Zip, ProblemKind::DamagedData,
         "it fails its test (USERS.DAT: "},
        {"half the archive", dir / "TRUNCATED.KSA", ArchiveFormat::Zip, ProblemKind::NotSound,
         "it is not a sound ZIP archive ("},
        {"an ARJ archive for a ZIP one", Arj(), ArchiveFormat::Zip, ProblemKind::NotSound,
         "it is not a sound ZIP archive ("},
        {"a ZIP archive for an ARJ one", zip, ArchiveFormat::Arj, ProblemKind::NotSound,
         "it is not a sound ARJ archive ("},
        {"a flipped byte of stored ARJ data", dir / "DAMAGED.ARJ", ArchiveFormat::Arj,
         ProblemKind::TesterFailed, "arj finds it damaged (exit code "},
        {"an empty file", dir / "NOTHING.KSA", ArchiveFormat::Zip, ProblemKind::NotSound,
         "it is not a sound ZIP archive (it is too short to be a ZIP archive)"},
        {"no file at all", dir / "GONE.KSA", ArchiveFormat::Zip, ProblemKind::Unreadable,
         "it cannot be read (No such file or directory)"},
        {"a directory", source, ArchiveFormat::Zip, ProblemKind::Unreadable,
         "it cannot be read (it is not a regular file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ArchiveVerdict verdict = Check(c.format, c.archive);
        ASSERT_FALSE(verdict.Sound());
        EXPECT_EQ(verdict.problems.front().kind, c.kind);
        EXPECT_EQ(verdict.problems.front().detail.rfind(c.words, 0), 0u) << verdict.problems.front().detail;
    }
}

// Every problem is given, each with the file it concerns and its place in the listing, so that the
// caller can excuse a file that changed while it was archived and fail on the others.
TEST_F(ArchiveCheckTest, EveryProblemIsGivenNotOnlyTheFirst) {
    const std::string zip = Zip();
    WriteFile(source + "/LATE.DAT", "made after the archive");
    WriteFile(source + "/LATER.DAT", "and another");
    WriteFile(source + "/USERS.DAT", "now shorter");
    Relist();
    const ArchiveVerdict verdict = Check(ArchiveFormat::Zip, zip);
    ASSERT_EQ(verdict.problems.size(), 3u) << VerdictWords(verdict);
    std::vector<std::string> words;
    for (const ArchiveProblem& problem : verdict.problems) {
        words.push_back(problem.detail);
        EXPECT_EQ(listing->FileName(problem.expected), problem.member);
    }
    std::sort(words.begin(), words.end());
    EXPECT_EQ(words, (std::vector<std::string>{"LATE.DAT is missing", "LATER.DAT is missing",
                                               "USERS.DAT holds 360000 bytes, the file 11"}));
    EXPECT_NE(VerdictWords(verdict).find("; and 2 more problems"), std::string::npos)
        << VerdictWords(verdict);
}

// Problems excused (files that changed while they were archived) are left out as they are found, so
// that however many there are they never crowd out one that counts: here 70 files made after the
// archive, and then arj's own test of a damaged archive, found last.
TEST_F(ArchiveCheckTest, ExcusedProblemsNeverCrowdOutOneThatCounts) {
    std::string arj = ReadFile(Arj("M0.ARJ", "-m0"));
    const std::size_t stored = arj.find(std::string("message "));
    arj[stored + 700] = static_cast<char>(arj[stored + 700] ^ 0x21);
    WriteFile(dir / "DAMAGED.ARJ", arj);
    for (int i = 0; i < 70; ++i) WriteFile(source + "/LATE" + std::to_string(i) + ".DAT", "made after it");
    Relist();
    ArchiveCheck check;
    check.archive = HostPath(dir / "DAMAGED.ARJ");
    check.format = ArchiveFormat::Arj;
    check.expected = &listing.Value();
    check.tester = Tool("arj");
    check.excused = [](const ArchiveProblem& problem) {
        return problem.kind == ProblemKind::Missing && problem.member.rfind("LATE", 0) == 0;
    };
    const ArchiveVerdict verdict = CheckArchive(check);
    EXPECT_EQ(Kinds(verdict), std::vector<ProblemKind>{ProblemKind::TesterFailed}) << VerdictWords(verdict);
    EXPECT_EQ(verdict.moreProblems, 0u);
}

// An archive big enough that its members are read on several threads, in batches: every damaged
// member is found, the problems in the members' order, and a sound archive stays sound.
TEST(ArchiveCheckThreads, DamagedMembersAreFoundInTheirOrderWhateverThreadReadsThem) {
    TempDir dir;
    const std::string source = MadeDirectory(dir / "SRC");
    std::vector<std::string> names;
    for (int i = 0; i < 1500; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%04d.DAT", i);
        names.push_back(name);
        // 1500 members, every 100th of them 1 MB of bytes that do not compress: more than one
        // batch of members, and enough data for several threads.
        std::string bytes = i % 100 == 0 ? std::string(1024 * 1024, '\0') : "member " + std::to_string(i);
        unsigned state = static_cast<unsigned>(i) + 1;
        if (i % 100 == 0) {
            for (char& c : bytes) {
                state = state * 1103515245u + 12345u;
                c = static_cast<char>(state >> 16);
            }
        }
        WriteFile(source + "/" + name, bytes);
    }
    Result<DirectoryListing> listing = ListDirectory(HostPath(source));
    ASSERT_TRUE(listing.Ok());
    const std::string archive = dir / "MSGS.KSA";
    std::vector<std::string> argv = {"zip", "-q", "-D", "-j", archive};
    argv.insert(argv.end(), names.begin(), names.end());
    ASSERT_EQ(test::RunTool(argv, source).status, 0);
    ArchiveCheck check;
    check.archive = HostPath(archive);
    check.expected = &listing.Value();
    check.everyMemberReadHere = true;
    EXPECT_TRUE(CheckArchive(check).Sound()) << VerdictWords(CheckArchive(check));

    // A byte of the data of members 0, 700 and 1400 (each 1 MB, stored as it is) changed.
    std::string bytes = ReadFile(archive);
    for (const char* damaged : {"F0000.DAT", "F0700.DAT", "F1400.DAT"}) {
        const std::size_t at = bytes.find(damaged);  // the local header's name, then its data
        ASSERT_NE(at, std::string::npos) << damaged;
        bytes[at + 9 + 100 * 1024] = static_cast<char>(bytes[at + 9 + 100 * 1024] ^ 0x5A);
    }
    WriteFile(archive, bytes);
    const ArchiveVerdict verdict = CheckArchive(check);
    std::vector<std::string> members;
    for (const ArchiveProblem& problem : verdict.problems) {
        EXPECT_EQ(problem.kind, ProblemKind::DamagedData) << problem.detail;
        members.push_back(problem.member);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"F0000.DAT", "F0700.DAT", "F1400.DAT"}));
}

// A name differing only in letter case is the file it names, as on DOS; ARJ leaves the dot-files out.
TEST_F(ArchiveCheckTest, NamesMatchCaseFreeAndArjLeavesOutTheDotFiles) {
    WriteFile(source + "/.hidden", "dot");
    Relist();
    const std::string arj = Arj();
    ArchiveCheck check;
    check.archive = HostPath(arj);
    check.format = ArchiveFormat::Arj;
    check.expected = &listing.Value();
    check.tester = Tool("arj");
    EXPECT_FALSE(CheckArchive(check).Sound()) << "the dot-file is missing from the archive";
    check.expectedLeavesOutDotFiles = true;
    EXPECT_TRUE(CheckArchive(check).Sound()) << VerdictWords(CheckArchive(check));

    ASSERT_EQ(::rename((source + "/A B.TXT").c_str(), (source + "/a b.txt").c_str()), 0);
    Relist();
    check.expected = &listing.Value();
    EXPECT_TRUE(CheckArchive(check).Sound()) << VerdictWords(CheckArchive(check));
}

// The archives an empty directory gets: the 22-byte end record, and the ARJ equivalent's own.
TEST_F(ArchiveCheckTest, EmptyArchivesOfAnEmptyDirectoryPass) {
    test::CommandFixture fixture;
    fixture.session.paths.ChangeDirectory("C:\\BBS");
    ASSERT_EQ(fixture.Run("PKZIP EMPTY.ZIP *.*").errorLevel, 0);
    ASSERT_EQ(::rename(fixture.InBbs("EMPTY.ZIP").c_str(), (fixture.dir / "EMPTY.ZIP").c_str()), 0);
    ASSERT_EQ(fixture.Run("ARJ a EMPTY.ARJ").errorLevel, 0);
    ASSERT_EQ(::rename(fixture.InBbs("EMPTY.ARJ").c_str(), (fixture.dir / "EMPTY.ARJ").c_str()), 0);
    const Result<DirectoryListing> none = ListDirectory(HostPath(test::MadeDirectory(dir / "NONE")));
    for (const auto& [format, name] :
         {std::pair{ArchiveFormat::Zip, "EMPTY.ZIP"}, std::pair{ArchiveFormat::Arj, "EMPTY.ARJ"}}) {
        ArchiveCheck check;
        check.archive = HostPath(fixture.dir / name);
        check.format = format;
        check.expected = &none.Value();
        check.tester = Tool(format == ArchiveFormat::Zip ? "unzip" : "arj");
        const ArchiveVerdict verdict = CheckArchive(check);
        EXPECT_TRUE(verdict.Sound()) << name << ": " << VerdictWords(verdict);
        EXPECT_EQ(verdict.members, 0u);
    }
}

// ZIP members are read back here, as zip packs them; a method this reader does not unpack goes to
// unzip's own test, and without unzip there is no test to pass.
TEST_F(ArchiveCheckTest, EveryZipMethodIsReadBackOrLeftToUnzip) {
    for (const char* option : {"-6", "-0", "-Zbzip2"}) {
        SCOPED_TRACE(option);
        const std::string archive = Zip(std::string("M") + option + ".ZIP", option);
        EXPECT_TRUE(Check(ArchiveFormat::Zip, archive).Sound()) << Words(ArchiveFormat::Zip, archive);
    }
    EXPECT_TRUE(Check(ArchiveFormat::Zip, dir / "M-6.ZIP", false).Sound()) << "read here: no tester needed";
    const ArchiveVerdict untested = Check(ArchiveFormat::Zip, dir / "M-Zbzip2.ZIP", false);
    EXPECT_EQ(Kinds(untested), std::vector<ProblemKind>{ProblemKind::NoTester});
    EXPECT_EQ(untested.problems.front().detail, "unzip is not installed to test it");
}

// The ways stored data, the directory's record of it, or deflated data can be wrong are all found here.
TEST_F(ArchiveCheckTest, EachFaultOfZipDataIsFoundHere) {
    const std::string sound = ReadFile(Zip("STORED.ZIP", "-0"));  // USERS.DAT first, stored
    const std::size_t data =
        30 + static_cast<unsigned char>(sound[26]) + static_cast<unsigned char>(sound[28]);
    const std::size_t end = sound.rfind("PK\x05\x06");
    const std::size_t central = static_cast<unsigned char>(sound[end + 16]) |
                                static_cast<unsigned char>(sound[end + 17]) << 8 |
                                static_cast<unsigned char>(sound[end + 18]) << 16;
    struct Fault {
        const char* what;
        std::size_t at;
        const char* found;
    };
    const Fault faults[] = {
        {"a changed byte of stored data", data + 1000, "it fails its test (USERS.DAT: its data has CRC-32"},
        {"the CRC the directory records", central + 16, "it fails its test (USERS.DAT: its data has CRC-32"},
        {"a local header moved", 0,
         "it fails its test (USERS.DAT: its local header is not where the directory says"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        std::string damaged = sound;
        damaged[f.at] = static_cast<char>(damaged[f.at] ^ 0x21);
        WriteFile(dir / "FAULTY.ZIP", damaged);
        EXPECT_EQ(Words(ArchiveFormat::Zip, dir / "FAULTY.ZIP").rfind(f.found, 0), 0u)
            << Words(ArchiveFormat::Zip, dir / "FAULTY.ZIP");
    }
    const std::string deflated = ReadFile(Zip("DEFLATED.ZIP", "-6"));
    const std::size_t first =
        30 + static_cast<unsigned char>(deflated[26]) + static_cast<unsigned char>(deflated[28]);
    for (std::size_t offset : {std::size_t{0}, std::size_t{5}, std::size_t{200}, std::size_t{2000}}) {
        SCOPED_TRACE(offset);
        std::string damaged = deflated;
        damaged[first + offset] = static_cast<char>(damaged[first + offset] ^ 0x5A);
        WriteFile(dir / "FAULTY.ZIP", damaged);
        const ArchiveVerdict verdict = Check(ArchiveFormat::Zip, dir / "FAULTY.ZIP", false);
        ASSERT_FALSE(verdict.Sound());
        EXPECT_EQ(verdict.problems.front().kind, ProblemKind::DamagedData) << VerdictWords(verdict);
    }
}

// ARJ data is tested by arj itself, the tool that restores it, whatever method packed it.
TEST_F(ArchiveCheckTest, ArjArchivesOfEveryMethodAreTestedByArj) {
    for (const char* method : {"-m0", "-m1", "-m4"}) {
        SCOPED_TRACE(method);
        const std::string archive = Arj(std::string("A") + method + ".ARJ", method);
        EXPECT_TRUE(Check(ArchiveFormat::Arj, archive).Sound()) << Words(ArchiveFormat::Arj, archive);
        EXPECT_EQ(Kinds(Check(ArchiveFormat::Arj, archive, false)),
                  std::vector<ProblemKind>{ProblemKind::NoTester});
    }
    Result<std::uint64_t> members = Failure{};
    ArchiveFile file(HostPath(dir / "A-m0.ARJ"));
    std::vector<std::string> names;
    members = ForEachArjMember(file, [&names](ArjMember&& member) { names.push_back(member.fileName); });
    ASSERT_TRUE(members.Ok()) << members.Reason();
    EXPECT_EQ(members.Value(), 5u);
    EXPECT_NE(std::find(names.begin(), names.end(), "BACK\\SLASH.TXT"), names.end())
        << "no split at a backslash";
}

// Offsets and lengths come from the archive, and are held to its size: an end record that points
// near 2^64, or a count its directory cannot hold, is an archive that is not sound, never a fault of ours.
TEST(ArchiveCheckBounds, OffsetsFromTheArchiveAreHeldToItsSize) {
    TempDir dir;
    const std::string seeds = std::string(KEEPSAFE_SOURCE_DIR) + "/fuzz/seeds/fuzz_archive_test/";
    std::string manyEntries = ReadFile(seeds + "stored.zip");
    const std::size_t end = manyEntries.rfind("PK\x05\x06");
    manyEntries[end + 10] = '\xFF';  // entries: far more than the directory holds
    manyEntries[end + 11] = '\x7F';
    WriteFile(dir / "MANY.ZIP", manyEntries);
    for (const std::string& path :
         {seeds + "zip64-far-offset.zip", seeds + "zip64-far-directory.zip", dir / "MANY.ZIP"}) {
        SCOPED_TRACE(path);
        for (const bool restore : {false, true}) {
            ArchiveCheck check;
            check.archive = HostPath(path);
            check.everyMemberReadHere = restore;
            const ArchiveVerdict verdict = CheckArchive(check);
            ASSERT_FALSE(verdict.Sound());
            EXPECT_EQ(verdict.problems.front().kind, ProblemKind::NotSound)
                << verdict.problems.front().detail;
        }
    }
}

// For a restore every member must be read here and land in its directory: a link, an encrypted
// member, a method not unpacked here, or a name with a path is a problem, before anything is written.
TEST_F(ArchiveCheckTest, ForARestoreEveryMemberIsReadHereAndLandsInItsDirectory) {
    ASSERT_EQ(::symlink("/etc/passwd", (source + "/LINK").c_str()), 0);
    MadeDirectory(source + "/SUB");
    WriteFile(source + "/SUB/DEEP.TXT", "deep");
    const std::string archive = dir / "CRAFTED.ZIP";
    ASSERT_EQ(RunIn({"zip", "-q", "-y", archive, "LINK", "SUB/DEEP.TXT"}, source), 0);
    ASSERT_EQ(RunIn({"zip", "-q", "-j", "-P", "secret", archive, "A B.TXT"}, source), 0);
    ASSERT_EQ(RunIn({"zip", "-q", "-j", "-Zbzip2", archive, "USERS.DAT"}, source), 0);
    ArchiveCheck check;
    check.archive = HostPath(archive);
    check.everyMemberReadHere = true;
    check.tester = Tool("unzip");  // named, and never asked: a restore reads every member itself
    const ArchiveVerdict verdict = CheckArchive(check);
    std::vector<ProblemKind> kinds = Kinds(verdict);
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<ProblemKind>{ProblemKind::Encrypted, ProblemKind::UnknownMethod,
                                               ProblemKind::SymbolicLink, ProblemKind::UnsafeName}))
        << VerdictWords(verdict);
    // The same archive for a backup: only the link's data and the others are the tester's to judge.
    check.everyMemberReadHere = false;
    for (const ArchiveProblem& problem : CheckArchive(check).problems)
        EXPECT_NE(problem.kind, ProblemKind::SymbolicLink) << problem.detail;
}

// A member that says it needs a later version of the ZIP format than unzip 6.0 extracts (4.6), in its
// directory entry, its local header or both: unzip would pass it over, so a restore refuses it by
// name; a backup leaves it to unzip's own test, which fails what unzip would pass over. A version
// in one header alone is also a local header that differs from its central entry.
TEST_F(ArchiveCheckTest, AMemberNeedingALaterUnzipIsNamedBeforeARestore) {
    struct Case {
        const char* what;
        bool inDirectory, inLocalHeader;
        bool testerFails;
    };
    for (const Case& c : {Case{"its directory entry", true, false, true},
                          Case{"its local header", false, true, false}, Case{"both", true, true, true}}) {
        SCOPED_TRACE(c.what);
        std::string bytes = ReadFile(Zip());  // USERS.DAT first
        const std::size_t central = bytes.find("PK\x01\x02");
        ASSERT_NE(central, std::string::npos);
        if (c.inDirectory)
            bytes[central + 6] = 63;
        if (c.inLocalHeader)
            bytes[4] = 63;
        const std::string archive = dir / "NEWER.ZIP";
        WriteFile(archive, bytes);
        ArchiveCheck check;
        check.archive = HostPath(archive);
        check.everyMemberReadHere = true;
        const bool differs = c.inDirectory != c.inLocalHeader;
        std::vector<ProblemKind> restoreKinds, backupKinds;
        if (differs) {
            restoreKinds.push_back(ProblemKind::LocalHeaderDiffers);
            backupKinds.push_back(ProblemKind::LocalHeaderDiffers);
        }
        restoreKinds.push_back(ProblemKind::NeedsNewerUnzip);
        if (c.testerFails)
            backupKinds.push_back(ProblemKind::TesterFailed);
        const ArchiveVerdict restore = CheckArchive(check);
        EXPECT_EQ(Kinds(restore), restoreKinds);
        ASSERT_FALSE(restore.Sound());
        EXPECT_EQ(restore.problems.back().detail,
                  "USERS.DAT needs version 6.3 of the ZIP format, and unzip extracts up to 4.6");
        const ArchiveVerdict backup = Check(ArchiveFormat::Zip, archive);
        EXPECT_EQ(Kinds(backup), backupKinds) << VerdictWords(backup);
    }
    // Version 4.6 itself (bzip2) is one unzip extracts.
    ArchiveCheck check;
    check.archive = HostPath(Zip("BZIP2.ZIP", "-Zbzip2"));
    check.everyMemberReadHere = true;
    for (const ArchiveProblem& problem : CheckArchive(check).problems)
        EXPECT_NE(problem.kind, ProblemKind::NeedsNewerUnzip) << problem.detail;
}

// The archiver's own test runs with the environment it is given (the one the interpreter gives its
// programs), not with whatever this process was started with.
TEST_F(ArchiveCheckTest, TheTesterRunsWithTheEnvironmentItIsGiven) {
    TempDir bin;
    test::MakeExecutable(bin / "arj", "echo \"$KEEPSAFE_PROBE\" > '" + (dir / "seen") + "'\nexit 0\n");
    ArchiveCheck check;
    check.archive = HostPath(Arj());
    check.format = ArchiveFormat::Arj;
    check.tester = bin / "arj";
    check.testerEnvironment = {"KEEPSAFE_PROBE=given", "PATH=/usr/bin:/bin"};
    test::ScopedEnvironment own("KEEPSAFE_PROBE", "the process's own");
    EXPECT_TRUE(CheckArchive(check).Sound());
    EXPECT_EQ(ReadFile(dir / "seen"), "given\n");
}

// Each file an archive holds is read again from the directory and held to its member's CRC-32: an
// archive sound in itself, made of a copy of the directory in which one file is otherwise (its
// bytes, a file more, a directory), fails, naming the file; the directory itself never changed.
TEST_F(ArchiveCheckTest, EachFileHeldIsComparedWithTheFileItself) {
    const std::string users = ReadFile(source + "/USERS.DAT");
    const std::string text = ReadFile(source + "/A B.TXT");
    struct Case {
        const char* what;
        ArchiveFormat format;
        std::function<void(const std::string& copy)> change;
        ProblemKind kind;
        std::string words;
        std::vector<std::string> added = {};  // zip's words for what it adds to the ZIP afterwards
    };
    const std::string differs = ": its archived data differs from the file, which did not change";
    const std::vector<Case> cases = {
        {"zeroes of the same size, ZIP", ArchiveFormat::Zip,
         [&](const std::string& copy) { WriteFile(copy + "/USERS.DAT", std::string(users.size(), '\0')); },
         ProblemKind::DiffersFromFile, "USERS.DAT" + differs},
        {"zeroes of the same size, ARJ", ArchiveFormat::Arj,
         [&](const std::string& copy) { WriteFile(copy + "/USERS.DAT", std::string(users.size(), '\0')); },
         ProblemKind::DiffersFromFile, "USERS.DAT" + differs},
        {"halves swapped", ArchiveFormat::Zip,
         [&](const std::string& copy) {
             WriteFile(copy + "/A B.TXT", text.substr(text.size() / 2) + text.substr(0, text.size() / 2));
         },
         ProblemKind::DiffersFromFile, "A B.TXT" + differs},
        {"one byte of the last piece", ArchiveFormat::Zip,
         [&](const std::string& copy) {
             std::string last = users;
             last[last.size() - 3] = static_cast<char>(last[last.size() - 3] ^ 1);
             WriteFile(copy + "/USERS.DAT", last);
         },
         ProblemKind::DiffersFromFile, "USERS.DAT" + differs},
        {"a member more, ZIP",
         ArchiveFormat::Zip,
         [&](const std::string& copy) { WriteFile(copy + "/EXTRA.TXT", "extra"); },
         ProblemKind::ExtraMember,
         "it holds EXTRA.TXT, which is no file the directory listed",
         {"-D", "EXTRA.TXT"}},
        {"a member more, ARJ", ArchiveFormat::Arj,
         [&](const std::string& copy) { WriteFile(copy + "/EXTRA.TXT", "extra"); }, ProblemKind::ExtraMember,
         "it holds EXTRA.TXT, which is no file the directory listed"},
        {"a directory",
         ArchiveFormat::Zip,
         [&](const std::string& copy) { MadeDirectory(copy + "/SUB"); },
         ProblemKind::ExtraMember,
         "it holds SUB/, which is no file the directory listed",
         {"SUB"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string copy = MadeDirectory(dir / ("COPY" + std::to_string(++n)));
        for (const char* name : {"USERS.DAT", "A B.TXT", "EMPTY.LOG", "BACK\\SLASH.TXT", "CR\rIN.TXT"})
            WriteFile(copy + "/" + name, ReadFile(source + "/" + name));
        c.change(copy);
        std::string archive;
        if (c.format == ArchiveFormat::Arj) {
            archive = ArjOf(copy, "COPY" + std::to_string(n) + ".ARJ");
        } else {
            archive = ZipOf(copy, "COPY" + std::to_string(n) + ".ZIP");
        }
        if (!c.added.empty()) {
            std::vector<std::string> argv = {"zip", "-q", archive};
            argv.insert(argv.end(), c.added.begin(), c.added.end());
            EXPECT_EQ(RunIn(argv, copy), 0);
        }
        const ArchiveVerdict verdict = Check(c.format, archive);
        ASSERT_EQ(Kinds(verdict), std::vector<ProblemKind>{c.kind}) << VerdictWords(verdict);
        EXPECT_EQ(verdict.problems.front().detail, c.words);
    }
}

// A file that is no longer what it was listed as (written since, gone) is not compared, nor is one
// listed through a link, which is not followed: each is named, for the backup to note, never as
// data archived wrong.
TEST_F(ArchiveCheckTest, AFileChangedSinceOrListedThroughALinkIsNamedNotCompared) {
    ASSERT_EQ(::symlink("A B.TXT", (source + "/LINK.TXT").c_str()), 0);
    Relist();
    const std::string archive = dir / "LINKED.ZIP";
    ASSERT_EQ(RunIn({"zip", "-q", "-D", "-j", archive, "USERS.DAT", "A B.TXT", "EMPTY.LOG", "BACK\\SLASH.TXT",
                     "CR\rIN.TXT", "LINK.TXT"},
                    source),
              0);
    std::string users = ReadFile(source + "/USERS.DAT");
    users[0] = static_cast<char>(users[0] ^ 1);
    WriteFile(source + "/USERS.DAT", users);  // the same size, other bytes, written after the listing
    ASSERT_EQ(::unlink((source + "/EMPTY.LOG").c_str()), 0);
    const ArchiveVerdict verdict = Check(ArchiveFormat::Zip, archive);
    std::vector<std::pair<ProblemKind, std::string>> found;
    for (const ArchiveProblem& problem : verdict.problems) found.emplace_back(problem.kind, problem.member);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found,
              (std::vector<std::pair<ProblemKind, std::string>>{{ProblemKind::ChangedSince, "EMPTY.LOG"},
                                                                {ProblemKind::ChangedSince, "USERS.DAT"},
                                                                {ProblemKind::ThroughLink, "LINK.TXT"}}))
        << VerdictWords(verdict);
}

}  // namespace
}  // namespace keepsafe
