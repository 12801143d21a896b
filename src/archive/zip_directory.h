#pragma once
// A ZIP archive's central directory, read entry by entry, ZIP64 records included. Every offset and
// length is held to the archive's size before it is used.
#include <cstdint>
#include <functional>
#include <string>

#include "archive/archive_file.h"
#include "host/result.h"

namespace keepsafe {

// A member as the central directory records it.
struct ZipEntry {
    std::string name;  // its name's bytes as stored
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
    std::uint32_t crc = 0;
    std::uint32_t externalAttributes = 0;  // a Unix mode in the high 16 bits
    std::uint16_t method = 0;
    std::uint16_t flags = 0;  // bit 0: encrypted
    std::uint8_t madeBy = 0;  // the system that made it: 3 Unix, 0 MS-DOS, ...
    // The version of the ZIP format needed to extract it, as the directory records it: 20 for 2.0.
    std::uint8_t versionNeeded = 0;
    // Its modification time in seconds since 1970, from Info-ZIP's extended time field (which unzip
    // gives the file back); -1 when the entry has none.
    std::int64_t modified = -1;
    // Where its central header lies and how long it is (with its name, extra field and comment), the
    // fixed 46 bytes of that header as stored, and its extra field: for holding the member's local
    // header to it field by field.
    std::uint64_t entryOffset = 0;
    std::uint64_t entryLength = 0;
    std::string centralHeader;
    std::string extra;
    std::uint32_t diskStart = 0;  // the volume its local header is on: 0 in an archive of one
    // A symbolic link: its mode says so, whatever system the archive claims to come from (unzip
    // makes one from such a member when that system is Unix).
    bool IsSymbolicLink() const;
    bool IsDirectory() const { return !name.empty() && name.back() == '/'; }
    bool IsEncrypted() const { return (flags & 1u) != 0; }
};

// Where the central directory is, as the end record (or its ZIP64 form) says.
struct ZipDirectory {
    std::uint64_t entries = 0;
    std::uint64_t start = 0;  // every member's data lies before it
    std::uint64_t size = 0;
    // Where the end record lies, how long the comment after it says it is, and where the ZIP64 end
    // record lies (NoZip64Record without one: zip writes one whenever it is asked to or must,
    // whether or not the end record's fields are full).
    std::uint64_t endRecord = 0;
    std::uint64_t commentLength = 0;
    std::uint64_t zip64Record = NoZip64Record;
    bool oneVolume = true;  // the end records name no volume but the first
    static constexpr std::uint64_t NoZip64Record = ~std::uint64_t{0};
};

// The archive's end record read; a failure naming what is wrong when it is not a sound ZIP archive.
Result<ZipDirectory> ReadZipEnd(ArchiveFile& file);
// Each entry of the central directory, handed to each as it is read.
Outcome ForEachZipEntry(ArchiveFile& file, const ZipDirectory& directory,
                        const std::function<void(ZipEntry&&)>& each);
// Both: the end record, then each entry.
Result<ZipDirectory> ForEachZipEntry(ArchiveFile& file, const std::function<void(ZipEntry&&)>& each);

}  // namespace keepsafe
