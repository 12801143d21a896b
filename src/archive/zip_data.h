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
    // What is wrong with the member's data, in words; nothing when it reads back whole and right.
    // Only for a member UnpacksHere takes.
    std::optional<std::string> Problem(const ZipEntry& entry);
    // The version of the ZIP format the member's local header says it needs to be extracted (20
    // for 2.0); 0 when that header is not where the directory says (Problem then says so).
    std::uint8_t LocalVersionNeeded(const ZipEntry& entry);

  private:
    class Inflater;
    // The member's local header, read where the directory says it is, before the directory, with
    // its signature; false when it is not there.
    bool ReadLocalHeader(const ZipEntry& entry, std::string& local);
    ArchiveFile& file_;
    std::uint64_t directoryStart_;
    std::unique_ptr<Inflater> inflater_;
};

// The most threads MemberProblems reads one archive on.
constexpr unsigned MostReadingThreads = 4;

// What ZipDataReader::Problem says of each of the members, read on as many threads as the machine
// has cores (up to MostReadingThreads), each with a reader of its own on the same open file; in the members'
// order.
std::vector<std::optional<std::string>> MemberProblems(const ArchiveFile& file, std::uint64_t directoryStart,
                                                       const std::vector<ZipEntry>& members);

}  // namespace keepsafe
