#pragma once
// A ZIP member's data read back in this process: stored or deflated (whole through libdeflate, or
// through zlib a piece at a time when too big to hold) and held against the CRC-32 and size the
// central directory records.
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
    std::optional<std::string> Problem(const ZipEntry& entry, std::uint64_t data);

  private:
    class Inflater;
    ArchiveFile& file_;
    std::uint64_t directoryStart_;
    std::unique_ptr<Inflater> inflater_;
};

// A member whose data is to be read back, and where that data begins.
struct MemberData {
    ZipEntry entry;
    std::uint64_t data = 0;
};

// The most threads MemberProblems reads one archive on.
constexpr unsigned MostReadingThreads = 4;

// What ZipDataReader::Problem says of each of the members, read on as many threads as the machine
// has cores (up to MostReadingThreads), each with a reader of its own on the same open file; in the members'
// order.
std::vector<std::optional<std::string>> MemberProblems(const ArchiveFile& file, std::uint64_t directoryStart,
                                                       const std::vector<MemberData>& members);

}  // namespace keepsafe
