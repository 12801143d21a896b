/*
 * Turns the raw bytes of a tar header, and of the extended records that may go before it, into a
 * TapeMember, with a Failure where a field does not parse. The number readers build on each other:
 * the signed one passes what is not negative to TarNumber, which chooses octal or base-256 by the
 * first byte. DecodeHeader holds the checksum before it interprets the other fields, and
 * ApplyPaxRecords later lays the records over its result. No state is kept between calls, so the
 * order is the caller's to keep.
 */
#include "tape/tar_fields.h"

#include <limits>

namespace keepsafe {

namespace {

// Plain char may be signed; without the cast a byte of 0x80 or more could turn negative in the
// comparisons and the sums.
unsigned char Byte(std::string_view text, std::size_t at) {
    return static_cast<unsigned char>(text[at]);
}

// Reads base-256 with the most significant byte first. The top bit of the first byte is the marker
// and is masked off; with complement set, each byte is inverted as it comes.
Result<std::uint64_t> BigEndian(std::string_view field, bool complement) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < field.size(); ++i) {
        unsigned b = complement ? static_cast<unsigned char>(~Byte(field, i)) : Byte(field, i);
        if (i == 0)
            b &= 0x7Fu;
        // Holding value under 2^55 before each shift by 8 keeps the result under 2^63, so it also
        // fits a signed 64-bit number.
        if (value >> 55 != 0)
            return Failure{"a number too large"};
        value = value << 8 | b;
    }
    return value;
}

// Nineteen digits are at most 9999999999999999999, which fits 64 bits, so the loop needs no
// overflow test. A sign, a space or an empty text is a failure.
Result<std::uint64_t> Decimal(const std::string& text) {
    if (text.empty() || text.size() > 19)
        return Failure{"a number that is not one"};
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return Failure{"a number that is not one"};
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// "0000644" with a NUL after it gives 420. A field of spaces or NULs alone has no digits and fails
// rather than counting as zero.
Result<std::uint64_t> Octal(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    const std::size_t digits = at;
    std::uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '7'; ++at) {
        // The top three bits must be free before the shift by 3, or they would be lost.
        if (value >> 61 != 0)
            return Failure{"a number too large"};
        value = value << 3 | static_cast<std::uint64_t>(text[at] - '0');
    }
    if (at == digits)
        return Failure{"a number field with no digits"};
    for (; at < text.size(); ++at) {
        if (text[at] != ' ' && text[at] != '\0')
            return Failure{"a number field with more than digits"};
    }
    return value;
}

// The long name and extended header types also come out as Other; TarReader::Next takes those by
// typeflag and does not look at their kind.
MemberKind KindOf(char typeflag) {
    switch (typeflag) {
        case '0':
        case '\0':
            return MemberKind::File;
        case '1':
            return MemberKind::HardLink;
        case '2':
            return MemberKind::SymbolicLink;
        case '3':
            return MemberKind::CharacterDevice;
        case '4':
            return MemberKind::BlockDevice;
        case '5':
            return MemberKind::Directory;
        case '6':
            return MemberKind::Fifo;
        default:
            return MemberKind::Other;  // '7' contiguous, 'S' sparse, 'V' a volume label, 'M' ...
    }
}

}  // namespace

// In an eight-byte field, 0x80 followed by 00 00 00 00 00 10 00 gives 4096; "0010000" in octal
// digits gives the same.
Result<std::uint64_t> TarNumber(std::string_view field) {
    if (field.empty())
        return Failure{"a number field with no digits"};
    if ((Byte(field, 0) & 0x80u) == 0)
        return Octal(field);
    if (Byte(field, 0) != 0x80u)
        return Failure{"a negative number"};
    return BigEndian(field, false);
}

Result<std::int64_t> TarSignedNumber(std::string_view field) {
    if (field.empty() || Byte(field, 0) != 0xFFu) {
        const Result<std::uint64_t> value = TarNumber(field);
        if (!value)
            return value.Why();
        // An octal field can reach past the signed range, and the cast would then change its
        // value.
        if (value.Value() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return Failure{"a number too large"};
        return static_cast<std::int64_t>(value.Value());
    }
    // Twelve bytes of 0xFF invert to 0 and give -1; with 0xFE as the last byte they invert to 1
    // and give -2.
    const Result<std::uint64_t> complement = BigEndian(field, true);  // two's complement: -1 - ~value
    if (!complement)
        return complement.Why();
    return -1 - static_cast<std::int64_t>(complement.Value());
}

// A field filled to its last byte has no NUL; find then gives npos and substr takes the whole
// field.
std::string TarText(std::string_view field) {
    return std::string(field.substr(0, field.find('\0')));
}

bool IsZeroBlock(std::string_view block) {
    return block.find_first_not_of('\0') == std::string_view::npos;
}

// The size is tested first, so a short view is not read past its end.
bool SparseExtended(std::string_view block) {
    return block.size() > 482 && block[482] != '\0';
}

bool SparseBlockExtended(std::string_view block) {
    return block.size() > 504 && block[504] != '\0';
}

Result<TapeMember> DecodeHeader(std::string_view block) {
    if (block.size() != TarBlockSize)
        return Failure{"a header cut short"};
    const Result<std::uint64_t> recorded = TarNumber(block.substr(148, 8));
    if (!recorded)
        return Failure{"a header whose checksum is unreadable (" + recorded.Reason() + ")"};
    // tar sums the header's bytes with the checksum field as spaces; some tars sum them signed.
    std::uint64_t unsignedSum = 0;
    // A name byte of 0xE9 adds 233 to one sum and -23 to the other, so the two part as soon as a
    // byte outside the checksum field has its high bit set; a match with either is enough.
    std::int64_t signedSum = 0;
    for (std::size_t i = 0; i < TarBlockSize; ++i) {
        const bool inField = i >= 148 && i < 156;
        unsignedSum += inField ? ' ' : Byte(block, i);
        signedSum += inField ? ' ' : static_cast<signed char>(block[i]);
    }
    if (recorded.Value() != unsignedSum && static_cast<std::int64_t>(recorded.Value()) != signedSum)
        return Failure{"a header whose checksum does not hold"};
    TapeMember member;
    member.typeflag = block[156];
    member.kind = KindOf(member.typeflag);
    member.name = TarText(block.substr(0, 100));
    member.linkTarget = TarText(block.substr(157, 100));
    // The POSIX form's prefix holds the start of a long name; the old GNU form has other fields there.
    if (block.substr(257, 6) == std::string_view("ustar\0", 6) && block[345] != '\0')
        member.name = TarText(block.substr(345, 155)) + "/" + member.name;
    // All five are read first, and the loop below names the first that failed, in this order. An
    // empty reason marks a field that was read, so Value() is reached only when all of them hold.
    const Result<std::uint64_t> mode = TarNumber(block.substr(100, 8));
    const Result<std::uint64_t> uid = TarNumber(block.substr(108, 8));
    const Result<std::uint64_t> gid = TarNumber(block.substr(116, 8));
    const Result<std::uint64_t> size = TarNumber(block.substr(124, 12));
    const Result<std::int64_t> mtime = TarSignedNumber(block.substr(136, 12));
    for (const auto& [field, failure] : {std::pair<const char*, const Failure*>{"mode", &mode.Why()},
                                         {"owner", &uid.Why()},
                                         {"group", &gid.Why()},
                                         {"size", &size.Why()},
                                         {"time", &mtime.Why()}}) {
        if (!failure->reason.empty())
            return Failure{"the header of \"" + member.name + "\" has " + failure->reason + " for its " +
                           field};
    }
    // Keeps the permission, setuid, setgid and sticky bits and drops any file type bits above
    // them.
    member.mode = static_cast<std::uint32_t>(mode.Value() & 07777);
    member.uid = uid.Value();
    member.gid = gid.Value();
    member.size = size.Value();
    member.mtime = mtime.Value();
    return member;
}

// LENGTH counts the whole record, its own digits and the newline included: "12 path=a/b\n" is 2 +
// 1 + 8 + 1 bytes. Records ahead of a damaged one have already been added when the failure comes
// back.
Outcome ReadPaxRecords(std::string_view data, PaxRecords& records) {
    std::size_t at = 0;
    while (at < data.size()) {
        std::size_t length = 0, digits = at;
        // At most ten digits are taken; a longer run leaves a digit where the space must be and is
        // refused.
        for (; digits < data.size() && digits - at < 10 && data[digits] >= '0' && data[digits] <= '9';
             ++digits)
            length = length * 10 + static_cast<std::size_t>(data[digits] - '0');
        // The order matters: each bound is tested before the index that relies on it. A length
        // that does not reach past the space would make the substr count below wrap around.
        if (digits == at || digits >= data.size() || data[digits] != ' ' || length <= digits - at + 1 ||
            length > data.size() - at || data[at + length - 1] != '\n')
            return Failure{"a damaged extended header"};
        const std::string_view record = data.substr(digits + 1, at + length - 1 - (digits + 1));
        // The first '=' ends the keyword, so a value may hold more of them.
        const std::size_t equals = record.find('=');
        if (equals == std::string_view::npos || equals == 0)
            return Failure{"a damaged extended header"};
        records.emplace_back(std::string(record.substr(0, equals)), std::string(record.substr(equals + 1)));
        at += length;
    }
    return Succeeded();
}

// Records are applied in order, so a later one for the same keyword wins. Keywords not named here
// are passed over.
Outcome ApplyPaxRecords(const PaxRecords& records, TapeMember& member) {
    for (const auto& [key, value] : records) {
        if (key.compare(0, 11, "GNU.sparse.") == 0)
            member.kind = MemberKind::Other;
        if (value.empty())
            continue;  // an empty value takes the keyword back: the header's own field stands
        // Starts as a success, so a record that holds no number passes the check at the end.
        Result<std::uint64_t> number = std::uint64_t{0};
        if (key == "path") {
            member.name = TarText(value);
        } else if (key == "linkpath") {
            member.linkTarget = TarText(value);
        } else if (key == "size" || key == "uid" || key == "gid") {
            number = Decimal(value);
            if (number)
                (key == "size" ? member.size : key == "uid" ? member.uid : member.gid) = number.Value();
        } else if (key == "mode") {
            number = Octal(value);
            if (number)
                member.mode = static_cast<std::uint32_t>(number.Value() & 07777);
        } else if (key == "mtime") {
            const bool negative = value[0] == '-';
            // The fraction is dropped: "-1.5" is read as "1" and gives -1. A value such as ".5"
            // has nothing before the point and fails.
            number = Decimal(value.substr(negative ? 1 : 0, value.find('.') - (negative ? 1 : 0)));
            if (number)
                member.mtime = static_cast<std::int64_t>(number.Value()) * (negative ? -1 : 1);
        }
        if (!number)
            return Failure{"an extended header whose " + key + " is not a number"};
    }
    return Succeeded();
}

}  // namespace keepsafe
