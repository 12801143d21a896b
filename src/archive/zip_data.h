#pragma once
// A ZIP member's data read back in this process: stored or deflated (whole through libdeflate, or
// through zlib a piece at a time when too big to hold) and held against the CRC-32 and size the
// central directory records.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/zip_directory.h"

namespace keepsafe {

// Whether this reader unpacks the member: stored or deflated, not encrypted.
bool UnpacksHere(const ZipEntry& entry);

// What the data reader needs of a member whose data is to be read back: where that data begins, and
// what the central directory records of it (a few dozen bytes, where the whole entry with its name,
// header and extra field takes a few hundred).
struct MemberData {
    std::uint64_t data = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
};

// The member's entry, whose data begins at data, as the data reader needs it.
MemberData DataOf(const ZipEntry& entry, std::uint64_t data);

class ZipDataReader {
  public:
    // directoryStart: where the central directory begins; every member's data must lie before it.
    ZipDataReader(ArchiveFile& file, std::uint64_t directoryStart);
    ~ZipDataReader();
    ZipDataReader(const ZipDataReader&) = delete;
    ZipDataReader& operator=(const ZipDataReader&) = delete;
    // What is wrong with the member's data, which begins at data (right after its local header, as
    // the archive's layout found it), in words; nothing when it reads back whole and right. Only for
    // a member UnpacksHere takes.
    std::optional<std::string> Problem(const MemberData& member);
    std::optional<std::string> Problem(const ZipEntry& entry, std::uint64_t data) {
        return Problem(DataOf(entry, data));
    }

  private:
    class Inflater;
    ArchiveFile& file_;
    std::uint64_t directoryStart_;
    std::unique_ptr<Inflater> inflater_;
};

// The most threads MemberProblems reads one archive on.
constexpr unsigned MostReadingThreads = 4;

// A member's data that does not read back: its place among the members read, and what is wrong.
struct MemberProblem {
    std::size_t member = 0;
    std::string problem;
};

// What ZipDataReader::Problem says of the members whose data does not read back, read on as many
// threads as the machine has cores (up to MostReadingThreads), each with a reader of its own on the
// same open file; in the members' order.
std::vector<MemberProblem> MemberProblems(const ArchiveFile& file, std::uint64_t directoryStart,
                                          const std::vector<MemberData>& members);

}  // namespace keepsafe
