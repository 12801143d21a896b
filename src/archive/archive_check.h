#pragma once
// The test a finished archive must pass before it may replace an earlier one, or before a restore
// writes a byte from it. It works in phases (open, list, compare with the expected files, read the
// data back, the archiver's own test where the data is not read here) and gives every problem it
// finds, each with its kind, the member and the detail, rather than the first alone. It reads host
// paths only and never looks for a program: the caller says which tester to run, if any.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "host/directory_reader.h"
#include "host/host_path.h"

namespace keepsafe {

enum class ArchiveFormat { Zip, Arj };

enum class ProblemKind {
    Unreadable,       // the archive cannot be opened or read
    NotSound,         // not an archive of its format, or its directory or headers are damaged
    Missing,          // an expected file is not in it
    WrongSize,        // it holds an expected file with another size than the file had
    DamagedData,      // a member's data does not read back to what the archive records
    Encrypted,        // a member that cannot be read without a password
    UnknownMethod,    // a member packed in a way this program does not unpack
    NeedsNewerUnzip,  // a member that needs a later version of the ZIP format than unzip extracts
    SymbolicLink,     // a member that would be made as a symbolic link
    UnsafeName,       // a member whose name leads off the directory it is unpacked into
    TesterFailed,     // the archiver's own test did not pass
    NoTester,         // the archiver's own test was needed and cannot be run
    // The ways a ZIP can be read otherwise by unzip, which goes by each local header, than by its
    // central directory:
    LocalHeaderDiffers,  // a local header (or data descriptor) that disagrees with its central entry
    HiddenEntry,         // a central entry past the count the end record gives
    UnlistedMember,      // a local header that no central entry names
    Overlap,             // members that overlap, or one that runs into the central directory
    StrayBytes,          // bytes that no member, directory entry or end record accounts for
    RefusedField,        // an extra field that would give a member another name, mode or link
    OddAttributes,       // a mode no file of a backup has, or of a system unzip reads otherwise
    TooLarge,            // members claiming more bytes than an archive of its length can hold
    MultiVolume,         // one volume of several
    // For a backup, the archive held to the files it was made of, each read again where it stands:
    ExtraMember,      // a member that is no file listed (or a second one for the same file)
    DiffersFromFile,  // archived data that differs from the file's, which did not change
    FileUnreadable,   // a file it holds that cannot be read again to be compared
    ChangedSince,     // a file that changed after it was archived: not compared
    ThroughLink,      // a file listed through a symbolic link, which is not followed: not compared
};

struct ArchiveProblem {
    ProblemKind kind = ProblemKind::NotSound;
    std::string member;  // the member or expected file it concerns; empty for the whole archive
    // What is wrong, in the words of a failure line: "USERS.DAT is missing", "USERS.DAT holds 10
    // bytes, the file 12", "it is not a sound ZIP archive (it has no ZIP end record)", ...
    std::string detail;
    // Missing, WrongSize: the place of the file in the expected listing, and the size archived.
    std::size_t expected = 0;
    std::uint64_t archivedSize = 0;
};

struct ArchiveVerdict {
    std::vector<ArchiveProblem> problems;  // the first MostProblemsKept
    std::size_t moreProblems = 0;          // found beyond those
    std::uint64_t members = 0;             // the files it holds
    bool Sound() const { return problems.empty(); }
    static constexpr std::size_t MostProblemsKept = 64;
};

struct ArchiveCheck {
    HostPath archive;
    // The archive already open (a restore's, held from its test to the end of its step): read
    // through it, never through the path again; -1 to open the path.
    int held = -1;
    ArchiveFormat format = ArchiveFormat::Zip;
    // The files it must hold (names and sizes); none for a restore, which has no list to hold it to.
    // Every member must be one of them, and each one the archive holds at its listed size is read
    // again, relative to the directory the listing keeps open, and held to its member's size and
    // CRC-32: the archive holds the directory as it stood, not only itself.
    const DirectoryListing* expected = nullptr;
    bool expectedLeavesOutDotFiles = false;  // ARJ leaves them out
    // The archiver's own test (arj for ARJ, always; unzip for ZIP, only for members not read here):
    // the host path of its program (empty when it is not installed) and the environment it gets.
    std::string tester;
    std::vector<std::string> testerEnvironment;
    // For a restore: a member this program cannot read itself (encrypted, another method) is a
    // problem rather than a matter for the tester, and so is a link or a name that leads off.
    bool everyMemberReadHere = false;
    // A problem excused is none (for a backup: a file that changed while it was archived); it is
    // left out as it is found, so that it never takes the place of one that counts.
    std::function<bool(const ArchiveProblem&)> excused;
};

ArchiveVerdict CheckArchive(const ArchiveCheck& check);

// What an archive is by its first bytes: ARJ when it begins as an ARJ archive does, else ZIP (which
// the check then finds sound or not).
ArchiveFormat FormatOf(const HostPath& archive);
ArchiveFormat FormatOf(ArchiveFile& archive);

// The first problem's words, and how many more there are: "USERS.DAT is missing; and 2 more
// problems". Empty for a sound archive.
std::string VerdictWords(const ArchiveVerdict& verdict);

}  // namespace keepsafe
