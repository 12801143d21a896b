/*
 * Reads a tar stream in order from a descriptor, without seeking, and gives its members one by
 * one. All bytes come through Take, which fills a single record buffer and gives out views of it;
 * the functions above it loop, since a view stops where the record does. Next skips what is left
 * of the last member, then gathers the headers of the following one; NextPiece may then be called
 * for its data until it gives an empty view. A view holds only until the buffer is filled again.
 */
#include "tape/tar_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tape/tape_problem.h"
#include "tape/tar_fields.h"

namespace keepsafe {

namespace {

// No long name, long link or extended header of a BBS tape comes near this; a size past it is damage.
constexpr std::uint64_t LongestExtendedData = 1u << 20;
// Bounds a chain of long name and extended headers that never comes to a member.
constexpr int MostHeadersOfOneMember = 64;
constexpr int MostSparseBlocks = 4096;

// A member of these kinds has no data on the tape; tar lists and extracts one whose header says it
// has some differently (the listing skips the data, the extraction reads it as headers).
bool HasNoData(MemberKind kind) {
    return kind == MemberKind::HardLink || kind == MemberKind::SymbolicLink ||
           kind == MemberKind::Directory || kind == MemberKind::CharacterDevice ||
           kind == MemberKind::BlockDevice || kind == MemberKind::Fifo;
}

// 1000 bytes need 24 more to fill two blocks. The outer remainder turns 512 into 0 for a size that
// is already whole blocks.
std::uint64_t Padding(std::uint64_t size) {
    return (TarBlockSize - size % TarBlockSize) % TarBlockSize;
}

}  // namespace

// The record is rounded down to whole blocks, with one block as the least: 10000 becomes 9728, and
// 300 becomes 512.
TarReader::TarReader(int fd, std::size_t recordSize)
    : fd_(fd), record_(std::max<std::size_t>(TarBlockSize, recordSize - recordSize % TarBlockSize)) {}

// Gives at most length bytes and often fewer, as a piece does not cross into the next record. For
// a length above zero, an empty view means the input has ended.
Result<std::string_view> TarReader::Take(std::size_t length) {
    if (at_ == have_) {
        // One read(2) a record, as a tape drive gives it; more only for the rest of a block that a
        // pipe gave in pieces.
        have_ = at_ = 0;
        while (have_ < record_.size()) {
            const ssize_t got = ::read(fd_, record_.data() + have_, record_.size() - have_);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return Failure{"it cannot be read (" + SystemFailure(errno).reason + ")", errno};
            if (got == 0)
                break;
            have_ += static_cast<std::size_t>(got);
            // A drive's record of 10240 bytes ends the loop at once, while 700 bytes from a pipe
            // read on until they make whole blocks. At the end of the input a broken block may
            // remain, and the callers find it short.
            if (have_ % TarBlockSize == 0)
                break;
        }
        if (have_ == 0)
            return std::string_view();
        // Called before a byte of the record is given out, so the listener holds the record before
        // its headers are decoded. ReadJudged relies on this to keep it back until they are
        // judged.
        if (onRecord_)
            onRecord_(std::string_view(record_.data(), have_));
    }
    const std::size_t n = std::min(length, have_ - at_);
    const std::string_view piece(record_.data() + at_, n);
    at_ += n;
    // Counts the bytes given out, not those read, so a failure can name the place of a header.
    offset_ += n;
    return piece;
}

Result<std::string> TarReader::Block() {
    // Copied out of the buffer, so the header stays valid when its data or a later header refills
    // the record.
    std::string block;
    while (block.size() < TarBlockSize) {
        const Result<std::string_view> piece = Take(TarBlockSize - block.size());
        if (!piece)
            return piece.Why();
        // Input that ends exactly between blocks lacks its end marker; input that ends after part
        // of one was cut short.
        if (piece->empty())
            return Failure{block.empty() ? "it ends with no end-of-archive block"
                                         : "it ends inside a header (a record cut short)"};
        block.append(piece->data(), piece->size());
    }
    return block;
}

Result<std::string> TarReader::ExtendedData(std::uint64_t size, const char* what) {
    // Tested before anything is read, so a damaged size cannot make the string grow without bound
    // or overflow the sum with the padding.
    if (size > LongestExtendedData)
        return Failure{std::string("it holds a ") + what + " of " + std::to_string(size) + " bytes"};
    std::string data;
    // The padding is read too, to leave the stream on a block boundary: 600 bytes take 1024, and
    // the resize cuts the rest off.
    for (std::uint64_t left = size + Padding(size); left > 0;) {
        const Result<std::string_view> piece = Take(static_cast<std::size_t>(left));
        if (!piece)
            return piece.Why();
        if (piece->empty())
            return Failure{std::string("it ends inside a ") + what};
        data.append(piece->data(), piece->size());
        left -= piece->size();
    }
    data.resize(static_cast<std::size_t>(size));
    return data;
}

Outcome TarReader::SkipRest() {
    // Data goes first, then padding; a caller may have taken all, some or none of the data. The
    // bytes are read and dropped, so a listener still gets each record they lie in.
    while (dataLeft_ + paddingLeft_ > 0) {
        const std::uint64_t wanted = dataLeft_ > 0 ? dataLeft_ : paddingLeft_;
        const Result<std::string_view> piece =
            Take(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, record_.size())));
        if (!piece)
            return piece.Why();
        if (piece->empty())
            return Failure{"it ends inside a member's data (the tape is cut short)"};
        (dataLeft_ > 0 ? dataLeft_ : paddingLeft_) -= piece->size();
    }
    return Succeeded();
}

Result<std::string_view> TarReader::NextPiece() {
    // The padding stays for SkipRest, so it does not reach the caller as data.
    if (dataLeft_ == 0)
        return std::string_view();
    const Result<std::string_view> piece =
        Take(static_cast<std::size_t>(std::min<std::uint64_t>(dataLeft_, record_.size())));
    if (!piece)
        return piece;
    if (piece->empty())
        return Failure{"it ends inside a member's data (the tape is cut short)"};
    dataLeft_ -= piece->size();
    return piece;
}

// Gives true with member filled, false at the end of the archive and on each call after it, or a
// failure. The long names and local records last for one call; global_ stays and applies to the
// members that follow.
Result<bool> TarReader::Next(TapeMember& member) {
    if (ended_)
        return false;
    if (const Outcome skipped = SkipRest(); !skipped)
        return skipped.Why();
    std::string longName, longLink;
    bool hasLongName = false, hasLongLink = false;
    PaxRecords local;
    for (int headers = 0; headers < MostHeadersOfOneMember; ++headers) {
        const Result<std::string> block = Block();
        if (!block)
            return block.Why();
        if (IsZeroBlock(block.Value())) {
            // A long name or an extended header must be followed by the member it describes.
            if (headers > 0)
                return Failure{"it ends between a member's headers"};
            ended_ = true;  // tar reads no further than the first zero block either
            return false;
        }
        Result<TapeMember> decoded = DecodeHeader(block.Value());
        // The block has been taken already, so its start lies one block back.
        if (!decoded)
            return Failure{"it is damaged at byte " + std::to_string(offset_ - TarBlockSize) + " (" +
                           decoded.Reason() + ")"};
        const char type = decoded->typeflag;
        if (type == 'L' || type == 'K' || type == 'x' || type == 'g') {
            Result<std::string> data = ExtendedData(decoded->size, type == 'L'   ? "long name"
                                                                   : type == 'K' ? "long link name"
                                                                                 : "extended header");
            if (!data)
                return data.Why();
            if (type == 'L' || type == 'K') {
                (type == 'L' ? longName : longLink) = TarText(data.Value());
                (type == 'L' ? hasLongName : hasLongLink) = true;
            } else if (const Outcome read = ReadPaxRecords(data.Value(), type == 'x' ? local : global_);
                       !read) {
                return Failure{"it holds " + read.Reason()};
            }
            continue;
        }
        // Later sources override earlier ones: the header's fields, the long names, the global
        // records, then the member's own.
        member = std::move(decoded.Value());
        if (hasLongName)
            member.name = longName;
        if (hasLongLink)
            member.linkTarget = longLink;
        // Kept as they stood before the records, to be compared below. A path record without a
        // long name is free to replace the header's name.
        const std::string named = member.name, linked = member.linkTarget;
        for (const PaxRecords* records : {&global_, &local}) {
            if (const Outcome applied = ApplyPaxRecords(*records, member); !applied)
                return Failure{"it holds " + applied.Reason() + " for " + Quoted(member.name)};
        }
        // tar would take one of two names: a tape whose headers disagree is not read either way.
        if ((hasLongName && member.name != named) || (hasLongLink && member.linkTarget != linked))
            return Failure{"the headers of " + Quoted(member.name) + " give it two names"};
        // Comes before the data check, so a directory in this form is also refused if it records a
        // size.
        if (member.kind == MemberKind::File && !member.name.empty() && member.name.back() == '/')
            member.kind = MemberKind::Directory;  // the old form of a directory
        if (HasNoData(member.kind) && member.size != 0)
            return Failure{"the header of " + Quoted(member.name) +
                           " records data that such a member has not"};
        // These blocks lie between the header and the data and are not part of the size; left
        // unread, they would be taken for the data.
        if (member.typeflag == 'S' && SparseExtended(block.Value())) {
            bool more = true;
            for (int k = 0; more; ++k) {
                const Result<std::string> sparse = Block();
                if (!sparse || k == MostSparseBlocks)
                    return Failure{"it ends inside the sparse map of " + Quoted(member.name)};
                more = SparseBlockExtended(sparse.Value());
            }
        }
        // Keeps the sum of data and padding in SkipRest far from overflowing.
        if (member.size > (std::uint64_t{1} << 62))
            return Failure{"the header of " + Quoted(member.name) + " records a size no tape holds"};
        // Set only for an accepted member; SkipRest left both at zero, so a failure above leaves
        // nothing to skip.
        dataLeft_ = member.size;
        paddingLeft_ = Padding(member.size);
        return true;
    }
    return Failure{"it holds more than " + std::to_string(MostHeadersOfOneMember) +
                   " headers for one member"};
}

// The callback stops the reading by returning false, which counts as success. Data is not offered
// to it: the following Next skips it. One member object is filled anew each time, so a callback
// that needs it later must copy it.
Outcome ForEachTapeMember(int fd, const std::function<bool(const TapeMember&)>& each) {
    TarReader reader(fd);
    TapeMember member;
    for (;;) {
        const Result<bool> next = reader.Next(member);
        if (!next)
            return next.Why();
        if (!next.Value() || !each(member))
            return Succeeded();
    }
}

}  // namespace keepsafe
