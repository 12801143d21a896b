/*
 * Follows an archive's members through the file and reports where local headers, data and end
 * records disagree with the central directory. Take must be called for each central entry in
 * order, then Finish once. Between calls next_ holds the end of the last member followed, lost_ is
 * set while a later member's end is unknown, and walked_ is how far the central entries reach;
 * Finish uses them to judge the bytes left over. Problems are collected, and only a member whose
 * end was found is marked readable.
 */
#include "archive/zip_layout.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "archive/zip_extra.h"

namespace keepsafe {

namespace {

constexpr std::size_t LocalHeaderSize = 30;
constexpr std::size_t CentralHeaderSize = 46;
constexpr std::size_t Zip64EndRecordSize = 56;
constexpr std::size_t Zip64LocatorSize = 20;
constexpr std::size_t EndRecordSize = 22;
constexpr std::uint64_t Full32 = 0xFFFFFFFFu;
constexpr std::uint16_t DescriptorFlag = 8;

std::string Failing(const ZipEntry& entry, const std::string& what) {
    return "it fails its test (" + entry.name + ": " + what + ")";
}

std::string At(std::uint64_t position) {
    return "at byte " + std::to_string(position);
}

// A mode unzip gives as it is: a file (zip records one read from a pipe as a FIFO, and unzip makes
// a file of it; a mode with permissions alone, as some archivers write, is a file too), a link, a
// directory named as one; from MS-DOS, the DOS attributes alone. What is odd, or nothing.
std::optional<std::string> OddAttributes(const ZipEntry& entry) {
    if (entry.madeBy != 0 && entry.madeBy != 3)
        return "it was made on system " + std::to_string(entry.madeBy) +
               ", whose attributes unzip reads otherwise than a Unix or an MS-DOS one";
    if (entry.madeBy == 0)
        return std::nullopt;
    const std::uint32_t mode = entry.externalAttributes >> 16;
    const std::uint32_t type = mode & S_IFMT;
    // Attributes 0x81A40000 give mode 0100644, whose type is S_IFREG. A name ending in a slash
    // must have the directory type or no mode at all, and a directory type without the slash is
    // odd.
    const bool fits = entry.IsDirectory()
                          ? type == S_IFDIR || mode == 0
                          : type == S_IFREG || type == S_IFLNK || type == S_IFIFO || type == 0;
    if (fits)
        return std::nullopt;
    char text[80];
    std::snprintf(text, sizeof text, "its attributes give it mode %06o, which is no file's", mode);
    return std::string(text);
}

}  // namespace

// Both references are kept, so the file and the directory must outlive the layout. With no entries
// taken, walked_ stays at the start of the directory, and Records then reports the bytes in it.
ZipLayout::ZipLayout(ArchiveFile& file, const ZipDirectory& directory)
    : file_(file), directory_(directory), walked_(directory.start) {}

// Reports a gap as one problem, judged by its first four bytes. Callers pass from below to; bytes
// that cannot be read count as stray.
void ZipLayout::Between(std::uint64_t from, std::uint64_t to, std::vector<LayoutProblem>& problems) {
    std::string start;
    if (file_.ReadAt(from, 4, start) && start == std::string("PK\x03\x04", 4))
        problems.push_back({ProblemKind::UnlistedMember,
                            "it holds a local header " + At(from) + " that no central entry names", false});
    else
        problems.push_back(
            {ProblemKind::StrayBytes,
             "it holds " + std::to_string(to - from) + " bytes " + At(from) + " that no member accounts for",
             false});
}

// The data descriptor zip writes after a member's data when it could not go back to its local
// header: the CRC-32 and both sizes (64-bit after a member with a ZIP64 field), with or without
// its signature before them; its length when it is there and agrees with the central entry.
bool ZipLayout::Descriptor(const ZipEntry& entry, std::uint64_t at, bool wide, std::uint64_t& length) {
    // The total is 16 bytes with the signature and 12 without, or 24 and 20 with 64-bit sizes. The
    // compressed size comes first here, the reverse of the ZIP64 field.
    const int width = wide ? 8 : 4;
    for (const bool signed_ : {true, false}) {
        const std::size_t head = signed_ ? 4 : 0;
        const std::size_t total = head + 4 + 2 * static_cast<std::size_t>(width);
        std::string bytes;
        if (at > directory_.start || total > directory_.start - at || !file_.ReadAt(at, total, bytes))
            continue;
        if (signed_ && bytes.compare(0, 4, "PK\x07\x08", 4) != 0)
            continue;
        if (Little(bytes, head, 4) == entry.crc && Little(bytes, head + 4, width) == entry.compressedSize &&
            Little(bytes, head + 4 + static_cast<std::size_t>(width), width) == entry.size) {
            length = total;
            return true;
        }
    }
    return false;
}

// The local header held to the central entry, field by field, and both extra fields to what
// unzip may take from them.
void ZipLayout::Fields(const ZipEntry& entry, const std::string& local, const std::string& name,
                       const std::string& extra, MemberLayout& layout) {
    const std::string& central = entry.centralHeader;
    std::string differ;
    const auto field = [&](const char* what, bool same) {
        if (!same)
            differ += std::string(differ.empty() ? "" : ", ") + what;
    };
    // The central header has two more bytes near its front, for the version that made it, so each
    // field compared here stands two further on than in the local one.
    field("version needed", local.compare(4, 2, central, 6, 2) == 0);
    field("flags", local.compare(6, 2, central, 8, 2) == 0);
    field("method", local.compare(8, 2, central, 10, 2) == 0);
    field("time", local.compare(10, 4, central, 12, 4) == 0);
    field("name", name == entry.name);
    std::uint64_t size = Little(local, 22, 4), compressed = Little(local, 18, 4);
    // LocalZip64Sizes replaces whichever of the two is full. When it fails, both sizes are
    // reported as differing, since a full value is no size.
    const bool sizesThere =
        (size != Full32 && compressed != Full32) || LocalZip64Sizes(extra, size, compressed);
    const bool described = (Little(local, 6, 2) & DescriptorFlag) != 0;
    // After a data descriptor's flag, a local header may leave the CRC and sizes at zero.
    const auto agrees = [described](std::uint64_t value, std::uint64_t recorded) {
        return value == recorded || (described && value == 0);
    };
    field("CRC-32", agrees(Little(local, 14, 4), entry.crc));
    field("compressed size", sizesThere && agrees(compressed, entry.compressedSize));
    field("size", sizesThere && agrees(size, entry.size));
    if (!differ.empty())
        layout.problems.push_back(
            {ProblemKind::LocalHeaderDiffers, Failing(entry, "its local header differs in its " + differ)});
    for (const std::string* block : {&extra, &entry.extra}) {
        if (const std::optional<std::string> words = RefusedExtraField(*block)) {
            layout.problems.push_back({ProblemKind::RefusedField, Failing(entry, *words)});
            break;
        }
    }
    if (const std::optional<std::string> words = OddAttributes(entry))
        layout.problems.push_back({ProblemKind::OddAttributes, Failing(entry, *words)});
}

MemberLayout ZipLayout::Take(const ZipEntry& entry) {
    MemberLayout layout;
    // Set before any return, so that Finish knows where the entries end even when this member
    // fails.
    walked_ = entry.entryOffset + entry.entryLength;
    if (entry.diskStart != 0) {
        layout.problems.push_back({ProblemKind::MultiVolume, Failing(entry, "it lies on another volume")});
        return layout;
    }
    // The sum stops at the 64-bit maximum. If it wrapped, a huge claim could come out small and
    // pass the limit below.
    claimed_ = entry.size > std::numeric_limits<std::uint64_t>::max() - claimed_
                   ? std::numeric_limits<std::uint64_t>::max()
                   : claimed_ + entry.size;
    const std::uint64_t length = file_.Size();
    // An archive of 1000 bytes may claim up to 1100000. The division keeps the product from
    // overflowing, and overClaimed_ makes the problem appear once.
    if (!overClaimed_ && length <= std::numeric_limits<std::uint64_t>::max() / ClaimedPerByte &&
        claimed_ > length * ClaimedPerByte) {
        overClaimed_ = true;
        layout.problems.push_back({ProblemKind::TooLarge,
                                   "its members claim more than " + std::to_string(ClaimedPerByte) +
                                       " times its length of " + std::to_string(length) + " bytes",
                                   false});
    }
    if (overClaimed_)
        return layout;  // nothing more is unpacked: its data cannot hold what it claims
    const std::uint64_t at = entry.localHeaderOffset;
    if (at > directory_.start) {
        layout.problems.push_back(
            {ProblemKind::NotSound,
             "it is not a sound ZIP archive (the local header of " + entry.name + " lies past its members)",
             false});
        return layout;
    }
    // next_ is the end of the last member followed, so this catches members out of order as well
    // as overlapping ones.
    if (at < next_) {
        layout.problems.push_back(
            {ProblemKind::Overlap,
             Failing(entry, "its local header " + At(at) + " lies inside the member before it")});
        return layout;
    }
    // next_ starts at 0, so bytes before the first member are reported too. After a lost member
    // the gap holds that member's own bytes, and nothing is said of it.
    if (at > next_ && !lost_)
        Between(next_, at, layout.problems);
    lost_ = true;  // until this member is followed to its end
    std::string local, rest;
    if (directory_.start - at < LocalHeaderSize || !file_.ReadAt(at, LocalHeaderSize, local) ||
        local.compare(0, 4, "PK\x03\x04", 4) != 0) {
        layout.problems.push_back({ProblemKind::LocalHeaderDiffers,
                                   Failing(entry, "its local header is not where the directory says")});
        return layout;
    }
    // The lengths are the local header's own, as its extra field may be longer or shorter than the
    // central one: 30, a name of 9 and an extra field of 28 make 67.
    const std::uint64_t nameLength = Little(local, 26, 2);
    const std::uint64_t headerLength = LocalHeaderSize + nameLength + Little(local, 28, 2);
    if (headerLength > directory_.start - at ||
        !file_.ReadAt(at + LocalHeaderSize, static_cast<std::size_t>(headerLength - LocalHeaderSize), rest)) {
        layout.problems.push_back(
            {ProblemKind::Overlap, Failing(entry, "its local header runs into the central directory")});
        return layout;
    }
    const std::string extra = rest.substr(static_cast<std::size_t>(nameLength));
    // What Fields finds does not stop the walk: a member can be readable and still have problems.
    Fields(entry, local, rest.substr(0, static_cast<std::size_t>(nameLength)), extra, layout);
    const std::uint64_t data = at + headerLength;
    if (entry.compressedSize > directory_.start - data) {
        layout.problems.push_back(
            {ProblemKind::Overlap, Failing(entry, "its data runs into the central directory")});
        return layout;
    }
    std::uint64_t end = data + entry.compressedSize;
    // The central flags decide whether a descriptor is looked for, the local extra field how wide
    // its sizes are.
    if ((entry.flags & DescriptorFlag) != 0) {
        std::uint64_t described = 0;
        if (!Descriptor(entry, end, HasZip64Field(extra), described)) {
            layout.problems.push_back(
                {ProblemKind::LocalHeaderDiffers,
                 Failing(entry, "its data descriptor is missing or differs from its entry")});
            return layout;
        }
        end += described;
    }
    // Reached only when the member's end is known. A header of 67 bytes at 0, 100 of data and a
    // descriptor of 16 put next_ at 183.
    next_ = end;
    lost_ = false;
    layout.readable = true;
    layout.data = data;
    layout.localVersionNeeded = static_cast<std::uint8_t>(Little(local, 4, 1));
    return layout;
}

std::vector<LayoutProblem> ZipLayout::Finish() {
    std::vector<LayoutProblem> problems;
    if (!directory_.oneVolume)
        problems.push_back({ProblemKind::MultiVolume, "it is one volume of several", false});
    // Members after the limit was passed were not followed, so next_ says nothing about what lies
    // before the directory.
    if (overClaimed_)
        return problems;
    if (next_ < directory_.start && !lost_)
        Between(next_, directory_.start, problems);
    for (LayoutProblem& problem : Records()) problems.push_back(std::move(problem));
    return problems;
}

// The central entries fill the directory, and the end records follow it, each right after the one
// before, and then the comment the end record gives and nothing more. Whatever parses as a central
// entry after the ones the end record counts, unzip would read as one.
std::vector<LayoutProblem> ZipLayout::Records() {
    std::vector<LayoutProblem> problems;
    const std::uint64_t directoryEnd = directory_.start + directory_.size;
    const bool withZip64 = directory_.zip64Record != ZipDirectory::NoZip64Record;
    const std::uint64_t records = withZip64 ? directory_.zip64Record : directory_.endRecord;
    // Either the entries stopped short of the directory's end, or the stretch runs from that end
    // to the first end record. With a directory from 1000 to 1200, entries walked to 1150 leave
    // 1150 to 1200; walked to 1200, with a record at 1200, they leave nothing.
    const std::uint64_t hiddenFrom = walked_ < directoryEnd ? walked_ : directoryEnd;
    const std::uint64_t hiddenTo = walked_ < directoryEnd ? directoryEnd : records;
    if (hiddenFrom < hiddenTo) {
        std::string header;
        if (file_.ReadAt(hiddenFrom, std::min<std::uint64_t>(CentralHeaderSize, hiddenTo - hiddenFrom),
                         header) &&
            header.compare(0, 4, "PK\x01\x02", 4) == 0)
            problems.push_back({ProblemKind::HiddenEntry,
                                "it holds a central entry " + At(hiddenFrom) + " past the " +
                                    std::to_string(directory_.entries) + " its end record counts",
                                false});
        else
            problems.push_back({ProblemKind::StrayBytes,
                                "it holds " + std::to_string(hiddenTo - hiddenFrom) + " bytes " +
                                    At(hiddenFrom) + " that its central directory does not account for",
                                false});
    } else if (directoryEnd > records) {
        // ReadZipEnd holds the directory to end no later than the end record begins, so only the
        // ZIP64 record can be run into.
        problems.push_back(
            {ProblemKind::Overlap, "its central directory runs into its ZIP64 end record", false});
    }
    std::string record;
    // The record's 56 bytes and the locator's 20 must reach the end record exactly. Its size field
    // counts what follows it, 56 - 12 = 44. The other comparisons matter where the end record's
    // field was not full; a full one was taken from this record and agrees by itself.
    if (withZip64 &&
        (directory_.zip64Record + Zip64EndRecordSize + Zip64LocatorSize != directory_.endRecord ||
         !file_.ReadAt(directory_.zip64Record, Zip64EndRecordSize, record) ||
         Little(record, 4, 8) != Zip64EndRecordSize - 12 || Little(record, 32, 8) != directory_.entries ||
         Little(record, 40, 8) != directory_.size || Little(record, 48, 8) != directory_.start))
        problems.push_back(
            {ProblemKind::StrayBytes,
             "its ZIP64 end record does not agree with its end record, or stands apart from it", false});
    if (directory_.endRecord + EndRecordSize + directory_.commentLength != file_.Size())
        problems.push_back(
            {ProblemKind::StrayBytes, "its end record's comment does not end where the archive does", false});
    return problems;
}

}  // namespace keepsafe
