/*
 * Reads a ZIP archive's index from its end: the end record is searched for backwards in the file's
 * tail, its ZIP64 form replaces the fields that are full, and the place and count found then drive
 * a walk over the central headers. The walk relies on bounds that ReadZipEnd has checked, so the
 * ZipDirectory it gets should come from there. Entries are handed over one at a time, so a failure
 * can arrive after some have already been passed on.
 */
#include "archive/zip_directory.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "archive/zip_extra.h"

namespace keepsafe {

namespace {

constexpr std::size_t EndRecordSize = 22;
constexpr std::size_t LongestComment = 65535;
constexpr std::size_t Zip64LocatorSize = 20;
constexpr std::size_t Zip64EndRecordSize = 56;
constexpr std::size_t EntryHeaderSize = 46;
constexpr std::uint64_t Full32 = 0xFFFFFFFFu;

// The fields of a central directory entry whose 32-bit (or 16-bit) field is full come from the
// ZIP64 extra field, in this order, each only when its field is full.
bool Zip64Fields(const std::string& extra, ZipEntry& entry, bool diskFull) {
    std::size_t left = 0;
    // The order of the pointers is the order of the values in the field. With diskFull, at least
    // four bytes must remain after them for the volume number.
    return Zip64Values(extra, {&entry.size, &entry.compressedSize, &entry.localHeaderOffset}, left) &&
           (!diskFull || left >= 4);
}

// The modification time of Info-ZIP's extended time field ("UT", 0x5455: a flags byte, bit 0 for a
// modification time, then the time itself); -1 without one.
std::int64_t ExtendedModificationTime(const std::string& extra) {
    std::optional<std::int64_t> modified;
    const bool whole = ForEachExtraField(extra, [&modified](std::uint64_t id, std::string_view data) {
        // Five bytes are the least that hold the flags and a 32-bit time. The time is signed:
        // 0xFFFFFFFE becomes -2, two seconds before 1970, and not a date in 2106.
        if (id == 0x5455 && data.size() >= 5 && (static_cast<unsigned char>(data[0]) & 1u) != 0)
            modified = static_cast<std::int32_t>(static_cast<std::uint32_t>(Little(data, 1, 4)));
        return !modified;
    });
    return whole && modified ? *modified : -1;
}

}  // namespace

bool ZipEntry::IsSymbolicLink() const {
    // For example, attributes 0xA1FF0000 give mode 0xA1FF, whose type bits 0xA000 are S_IFLNK.
    return ((externalAttributes >> 16) & S_IFMT) == S_IFLNK;
}

Result<ZipDirectory> ReadZipEnd(ArchiveFile& file) {
    const std::uint64_t size = file.Size();
    if (size < EndRecordSize)
        return Failure{"it is too short to be a ZIP archive"};
    // The end record is in the last 22 bytes, or before a comment of at most 65535.
    const std::size_t tailLength =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, EndRecordSize + LongestComment));
    std::string tail;
    if (!file.ReadAt(size - tailLength, tailLength, tail))
        return Failure{"it cannot be read to its end"};
    std::size_t end = std::string::npos;
    // Starts at the last place where 22 bytes still fit, so the field reads below stay inside
    // tail, and goes down to 0; the signature nearest the end of the file wins. In a file of
    // exactly 22 bytes only position 0 is tried.
    for (std::size_t at = tail.size() - EndRecordSize + 1; at-- > 0;) {
        if (tail.compare(at, 4, "PK\x05\x06", 4) == 0) {
            end = at;
            break;
        }
    }
    if (end == std::string::npos)
        return Failure{"it has no ZIP end record"};
    ZipDirectory directory;
    directory.entries = Little(tail, end + 10, 2);
    directory.size = Little(tail, end + 12, 4);
    directory.start = Little(tail, end + 16, 4);
    // Turns an index in tail into one in the file: with 100000 bytes, a tail of 65557 and end at
    // 65535, it is 34443 + 65535 = 99978.
    const std::uint64_t endPosition = size - tailLength + end;
    directory.endRecord = endPosition;
    directory.commentLength = Little(tail, end + 20, 2);
    // The four bytes at 4 are two 16-bit volume numbers tested at once; the count at 8 is of the
    // entries on this volume, which must equal the total.
    directory.oneVolume = Little(tail, end + 4, 4) == 0 && Little(tail, end + 8, 2) == directory.entries;
    const bool full = directory.entries == 0xFFFF || directory.size == Full32 || directory.start == Full32;
    std::string locator, record;
    // The locator stands directly before the end record. The size test comes first because the
    // subtraction would wrap for an end record that begins before byte 20.
    const bool located = endPosition >= Zip64LocatorSize &&
                         file.ReadAt(endPosition - Zip64LocatorSize, Zip64LocatorSize, locator) &&
                         locator.compare(0, 4, "PK\x06\x07", 4) == 0;
    const std::uint64_t recordAt = located ? Little(locator, 8, 8) : 0;
    const bool recorded = located && file.Holds(recordAt, Zip64EndRecordSize) &&
                          file.ReadAt(recordAt, Zip64EndRecordSize, record) &&
                          record.compare(0, 4, "PK\x06\x06", 4) == 0;
    // The ZIP64 record is looked for in either case, but only a full field makes it required. Past
    // this test, the full fields below can be read from record.
    if (full && !recorded)
        return Failure{"its ZIP64 end record is missing"};
    if (recorded) {
        directory.zip64Record = recordAt;
        directory.oneVolume = directory.oneVolume && Little(locator, 4, 4) == 0 &&
                              Little(locator, 16, 4) <= 1 && Little(record, 16, 8) == 0 &&
                              Little(record, 24, 8) == Little(record, 32, 8);
    }
    // Each field from the ZIP64 record only where its own is full: one that is not must agree with
    // the record (which the archive check holds it to).
    if (directory.entries == 0xFFFF)
        directory.entries = Little(record, 32, 8);
    if (directory.size == Full32)
        directory.size = Little(record, 40, 8);
    if (directory.start == Full32)
        directory.start = Little(record, 48, 8);
    // Compared by subtraction, since start + size could wrap: 16 and 2^64 - 1 would add up to 15.
    // Passing here also lets ForEachZipEntry add them without overflow.
    if (directory.start > endPosition || directory.size > endPosition - directory.start)
        return Failure{"its central directory lies outside the archive"};
    // Each entry takes at least its fixed header: a count the directory cannot hold is damage.
    if (directory.entries > directory.size / EntryHeaderSize)
        return Failure{"its central directory is damaged"};
    return directory;
}

Outcome ForEachZipEntry(ArchiveFile& file, const ZipDirectory& directory,
                        const std::function<void(ZipEntry&&)>& each) {
    const std::uint64_t directoryEnd = directory.start + directory.size;
    std::uint64_t at = directory.start;
    for (std::uint64_t k = 0; k < directory.entries; ++k) {
        std::string header;
        if (at > directoryEnd || EntryHeaderSize > directoryEnd - at ||
            !file.ReadAt(at, EntryHeaderSize, header) || header.compare(0, 4, "PK\x01\x02", 4) != 0)
            return Failure{"its central directory is damaged"};
        const std::size_t nameLength = static_cast<std::size_t>(Little(header, 28, 2));
        const std::size_t extraLength = static_cast<std::size_t>(Little(header, 30, 2));
        const std::size_t commentLength = static_cast<std::size_t>(Little(header, 32, 2));
        // A name of 9 bytes and an extra field of 24, without a comment, make 79. The comment
        // counts here though it is not read, or the next header would be sought too early.
        const std::uint64_t entryLength = EntryHeaderSize + nameLength + extraLength + commentLength;
        std::string name, extra;
        if (entryLength > directoryEnd - at || !file.ReadAt(at + EntryHeaderSize, nameLength, name) ||
            !file.ReadAt(at + EntryHeaderSize + nameLength, extraLength, extra))
            return Failure{"its central directory is damaged"};
        ZipEntry entry;
        entry.size = Little(header, 24, 4);
        entry.compressedSize = Little(header, 20, 4);
        entry.localHeaderOffset = Little(header, 42, 4);
        entry.externalAttributes = static_cast<std::uint32_t>(Little(header, 38, 4));
        entry.flags = static_cast<std::uint16_t>(Little(header, 8, 2));
        entry.method = static_cast<std::uint16_t>(Little(header, 10, 2));
        entry.crc = static_cast<std::uint32_t>(Little(header, 16, 4));
        entry.madeBy = static_cast<std::uint8_t>(Little(header, 5, 1));
        entry.versionNeeded = static_cast<std::uint8_t>(Little(header, 6, 1));
        entry.diskStart = static_cast<std::uint32_t>(Little(header, 34, 2));
        entry.entryOffset = at;
        entry.entryLength = entryLength;
        const bool diskFull = Little(header, 34, 2) == 0xFFFF;
        // Must run before name and extra are moved into the entry below. Zip64Fields overwrites
        // the full sizes and offset with their 64-bit values.
        if ((entry.size == Full32 || entry.compressedSize == Full32 || entry.localHeaderOffset == Full32 ||
             diskFull) &&
            !Zip64Fields(extra, entry, diskFull))
            return Failure{"the size of " + name + " is missing"};
        entry.modified = ExtendedModificationTime(extra);
        entry.name = std::move(name);
        entry.centralHeader = std::move(header);
        entry.extra = std::move(extra);
        each(std::move(entry));
        at += entryLength;
    }
    return Succeeded();
}

Result<ZipDirectory> ForEachZipEntry(ArchiveFile& file, const std::function<void(ZipEntry&&)>& each) {
    Result<ZipDirectory> directory = ReadZipEnd(file);
    if (!directory)
        return directory;
    if (const Outcome walked = ForEachZipEntry(file, directory.Value(), each); !walked)
        return walked.Why();
    return directory;
}

}  // namespace keepsafe
