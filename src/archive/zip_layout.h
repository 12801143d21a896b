#pragma once
// A ZIP archive laid out as unzip reads it. unzip goes by each member's local header (its method,
// sizes and CRC-32), reads central entries for as long as they follow one another, and unpacks each
// member from where its local header says: an archive is sound only when all of that agrees with
// its central directory. So the members' local headers are walked from the start of the file, each
// held field by field to its central entry, one after another with nothing between them but what
// zip writes (a data descriptor); the central entries fill the directory, and only the end records
// and the comment the end record gives follow it. Members may not overlap, so each member's data
// is read at most once, and together they may claim at most ClaimedPerByte bytes for each byte of
// the archive: a check takes time by the archive's length, whatever its entries claim.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_check.h"
#include "archive/archive_file.h"
#include "archive/zip_directory.h"

namespace keepsafe {

struct LayoutProblem {
    ProblemKind kind = ProblemKind::NotSound;
    std::string detail;
    bool ofMember = true;  // of the member in hand, else of the archive as a whole
};

struct MemberLayout {
    std::vector<LayoutProblem> problems;
    // Its data lies where its local header says, after the member before it, and may be read.
    bool readable = false;
    // Readable: where its data begins, and the version of the ZIP format its local header says it
    // needs to be extracted (20 for 2.0).
    std::uint64_t data = 0;
    std::uint8_t localVersionNeeded = 0;
};

// Deflate packs at most about 1032 bytes into one (a file of zeros); a little more for the headers.
constexpr std::uint64_t ClaimedPerByte = 1100;

class ZipLayout {
  public:
    // file: a reader of the archive with a small window of its own (the local headers are read
    // through it, not the data).
    ZipLayout(ArchiveFile& file, const ZipDirectory& directory);
    // Each central entry in the directory's order, which must be the members' order in the file.
    MemberLayout Take(const ZipEntry& entry);
    // After the last entry: what lies between the last member and the directory, past the entries
    // the end record counts, and after the directory.
    std::vector<LayoutProblem> Finish();

  private:
    void Between(std::uint64_t from, std::uint64_t to, std::vector<LayoutProblem>& problems);
    bool Descriptor(const ZipEntry& entry, std::uint64_t at, bool wide, std::uint64_t& length);
    void Fields(const ZipEntry& entry, const std::string& local, const std::string& name,
                const std::string& extra, MemberLayout& layout);
    std::vector<LayoutProblem> Records();

    ArchiveFile& file_;
    const ZipDirectory& directory_;
    std::uint64_t next_ = 0;  // where the next member's local header begins
    bool lost_ = false;       // the member before could not be followed to its end
    std::uint64_t walked_;    // where the last central entry ends
    std::uint64_t claimed_ = 0;
    bool overClaimed_ = false;
};

}  // namespace keepsafe
