/*
 * Checks a finished archive by reading its members' data back and comparing length and CRC-32 with
 * what the archive records. Each of the two public functions opens the archive, walks its listing
 * with a callback and keeps one verdict, which starts as Sound and is settled by the first member
 * that is not. ZIP members are either summed as stored or unpacked by a single Inflater; ARJ
 * members go through DecodeArjMember, which pulls its input from a callback. Data passes through
 * in pieces and is dropped once summed, so member size does not decide how much memory is needed.
 */
#include "dos/programs/member_data_check.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dos/programs/archive_check.h"
#include "dos/programs/archive_file.h"
#include "dos/programs/arj_decoding.h"

namespace keepsafe {

namespace {

// Members' data is read a quarter of a megabyte at a time, whatever their size.
constexpr std::size_t DataWindow = 256 * 1024;
// Size of the output buffer that is reused for each piece zlib unpacks; it also bounds how far a
// stream can overrun its recorded size before Unpack stops it.
constexpr std::size_t UnpackedPiece = 64 * 1024;

// The member's name leads the reason, as in "A.TXT: its data ends too early", because the verdict
// has no separate field for it.
DataVerdict Faulty(const std::string& member, const std::string& what) {
    return {DataCheck::Faulty, member + ": " + what};
}

// For a member that was not judged at all: its data may be good or bad, so this must not be
// reported as Faulty.
DataVerdict LeftToArchiver(const std::string& member, const std::string& what) {
    return {DataCheck::LeftToArchiver, member + ": " + what};
}

// The CRC-32 of count bytes of the archive from position, or false when they are not all there.
bool StoredCrc(ArchiveFile& file, std::uint64_t position, std::uint64_t count, std::uint32_t& crc) {
    // With a null buffer crc32 returns its starting value, 0, which is also the CRC-32 of no data,
    // so an empty member needs no special case.
    crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
    while (count > 0) {
        std::size_t got = 0;
        const unsigned char* bytes = file.ReadSome(
            position, static_cast<std::size_t>(std::min<std::uint64_t>(count, DataWindow)), got);
        // Bytes are still owed here, so getting none means failure; without this return the loop
        // would never end.
        if (got == 0)
            return false;
        crc = static_cast<std::uint32_t>(::crc32(crc, bytes, static_cast<uInt>(got)));
        // ReadSome may give fewer bytes than asked, so both counters move by what came.
        position += got;
        count -= got;
    }
    return true;
}

// One zlib stream for every member of an archive, reset between them.
class Inflater {
  public:
    // Negative window bits select raw deflate, which is how ZIP holds it, with no zlib header or
    // trailer; the checksum therefore has to be computed in Unpack.
    Inflater() : ready_(::inflateInit2(&stream_, -MAX_WBITS) == Z_OK), out_(UnpackedPiece) {}
    ~Inflater() {
        if (ready_)
            ::inflateEnd(&stream_);
    }
    // A copy would share zlib's internal state, and both destructors would then free it.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Unpacks the raw deflate stream of compressed bytes at position; empty when it ends within
    // them after exactly expectedSize bytes, whose CRC-32 is then crc; else what is wrong.
    std::string Unpack(ArchiveFile& file, std::uint64_t position, std::uint64_t compressed,
                       std::uint64_t expectedSize, std::uint32_t& crc) {
        if (!ready_ || ::inflateReset(&stream_) != Z_OK)
            return "zlib could not start";
        crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
        std::uint64_t produced = 0;
        // inflateReset leaves the input fields alone, so bytes left over behind the previous
        // member's stream would otherwise be taken as the start of this one.
        stream_.avail_in = 0;
        for (;;) {
            // More is read only when zlib has used up the last window, since next_in points
            // straight into the bytes ReadSome returned.
            if (stream_.avail_in == 0 && compressed > 0) {
                std::size_t got = 0;
                const unsigned char* bytes = file.ReadSome(
                    position, static_cast<std::size_t>(std::min<std::uint64_t>(compressed, DataWindow)), got);
                if (got == 0)
                    return "its data ends too early";
                // The cast is needed because next_in is declared non-const by default; inflate
                // only reads from it.
                stream_.next_in = const_cast<Bytef*>(bytes);
                stream_.avail_in = static_cast<uInt>(got);
                position += got;
                compressed -= got;
            }
            stream_.next_out = out_.data();
            stream_.avail_out = static_cast<uInt>(out_.size());
            const int result = ::inflate(&stream_, Z_NO_FLUSH);
            const std::size_t made = out_.size() - stream_.avail_out;
            crc = static_cast<std::uint32_t>(::crc32(crc, out_.data(), static_cast<uInt>(made)));
            produced += made;
            // Tested after each piece, so a small stream that swells enormously is stopped within
            // one piece of its recorded size rather than unpacked to the end.
            if (produced > expectedSize)
                return "it unpacks to more than its recorded " + std::to_string(expectedSize) + " bytes";
            if (result == Z_STREAM_END)
                break;
            // Z_BUF_ERROR only says that no progress was possible. The output buffer is fresh on
            // each turn, so input is what is lacking; once none is left to read either, the stream
            // can never finish, and this return is what ends the loop for a truncated one.
            if (result == Z_BUF_ERROR && stream_.avail_in == 0 && compressed == 0)
                return "its compressed data ends too early";
            if (result != Z_OK && result != Z_BUF_ERROR)
                return "its compressed data is damaged";
        }
        // A surplus has already returned above, so only a shortfall gets this far.
        if (produced != expectedSize)
            return "it unpacks to " + std::to_string(produced) + " bytes, not its recorded " +
                   std::to_string(expectedSize);
        return "";
    }

  private:
    // Declared before ready_ because members are initialised in this order: inflateInit2 must find
    // the stream zeroed, which makes zlib use its own allocator.
    z_stream stream_{};
    bool ready_;
    std::vector<unsigned char> out_;
};

// %08X keeps leading zeros, so 0x1A2B is shown as 00001A2B and both sums line up.
std::string CrcMismatch(std::uint32_t found, std::uint32_t recorded) {
    char text[96];
    std::snprintf(text, sizeof text, "its data has CRC-32 %08X, the archive records %08X", found, recorded);
    return text;
}

}  // namespace

DataVerdict CheckZipData(const std::string& hostPath) {
    ArchiveFile file(hostPath, DataWindow);
    if (!file.IsOpen())
        return {DataCheck::Faulty, std::strerror(errno)};
    Inflater inflater;
    DataVerdict verdict;
    std::uint64_t directoryStart = 0;
    std::string reason;
    // The entries come one at a time from the central directory; the first fault ends the walk.
    const bool listed = ForEachZipEntry(
        hostPath,
        [&](ZipEntry&& entry) {
            // The callback returns nothing, so it cannot stop the listing; later entries still
            // arrive and are passed over here, which keeps the first verdict.
            if (verdict.check != DataCheck::Sound)
                return;
            if ((entry.flags & 1u) != 0) {
                verdict = LeftToArchiver(entry.name, "it is encrypted");
                return;
            }
            if (entry.method != 0 && entry.method != 8) {
                verdict =
                    LeftToArchiver(entry.name, "it is packed with method " + std::to_string(entry.method));
                return;
            }
            std::string local;
            // The fixed 30 bytes must end before the central directory: with directoryStart 1000
            // an offset of 970 passes and 971 does not. directoryStart has to be filled in before
            // the first entry arrives, as its initial 0 would refuse them all.
            if (entry.localHeaderOffset + 30 > directoryStart ||
                !file.ReadAt(entry.localHeaderOffset, 30, local) ||
                local.compare(0, 4, "PK\x03\x04", 4) != 0) {
                verdict = Faulty(entry.name, "its local header is not where the directory says");
                return;
            }
            // The name and extra field lengths come from the local header, since its extra field
            // may differ from the directory's. With the header at 100, a name of 8 and an extra
            // field of 4, the data starts at 142.
            const std::uint64_t data =
                entry.localHeaderOffset + 30 + Little(local, 26, 2) + Little(local, 28, 2);
            // The first test keeps the subtraction in the second from wrapping below zero.
            if (data > directoryStart || entry.compressedSize > directoryStart - data) {
                verdict = Faulty(entry.name, "its data runs past the end of the members");
                return;
            }
            std::uint32_t crc = 0;
            if (entry.method == 0) {
                // Stored data is not transformed, so two different sizes contradict each other
                // whatever the bytes are.
                if (entry.compressedSize != entry.size) {
                    verdict = Faulty(entry.name, "its stored length differs from its recorded size");
                    return;
                }
                if (!StoredCrc(file, data, entry.compressedSize, crc)) {
                    verdict = Faulty(entry.name, "its data ends too early");
                    return;
                }
            } else if (const std::string what =
                           inflater.Unpack(file, data, entry.compressedSize, entry.size, crc);
                       !what.empty()) {
                verdict = Faulty(entry.name, what);
                return;
            }
            if (crc != entry.crc)
                verdict = Faulty(entry.name, CrcMismatch(crc, entry.crc));
        },
        reason, &directoryStart);
    // A listing that failed outranks any verdict reached on the members before it.
    if (!listed)
        return {DataCheck::Faulty, reason};
    return verdict;
}

// Works like CheckZipData, but each ARJ member brings its own data offset, so there is no
// directory to measure against.
DataVerdict CheckArjData(const std::string& hostPath) {
    ArchiveFile file(hostPath, DataWindow);
    if (!file.IsOpen())
        return {DataCheck::Faulty, std::strerror(errno)};
    DataVerdict verdict;
    std::string reason;
    const bool listed = ForEachArjMember(
        hostPath,
        [&](ArjMember&& member) {
            // Entries that are not files are skipped without affecting the verdict.
            if (verdict.check != DataCheck::Sound || !member.IsFile())
                return;
            if ((member.flags & 0x01) != 0) {
                verdict = LeftToArchiver(member.name, "it is encrypted");
                return;
            }
            if ((member.flags & 0x04) != 0) {
                verdict = LeftToArchiver(member.name, "it goes on in another volume");
                return;
            }
            if (!ArjMethodDecodable(member.method)) {
                verdict =
                    LeftToArchiver(member.name, "it is packed with method " + std::to_string(member.method));
                return;
            }
            // Both are captured by reference, so each call of read goes on where the last one
            // stopped.
            std::uint64_t position = member.dataOffset;
            std::uint64_t left = member.compressedSize;
            // A request is cut to what the member still has: asked for 4096 bytes with 100 left,
            // it gives at most 100, so the decoder never sees the next member's header. Returning
            // 0 tells it that there is no more.
            const CompressedBytes read = [&](unsigned char* into, std::size_t most) -> std::size_t {
                std::size_t got = 0;
                const unsigned char* bytes = file.ReadSome(
                    position, static_cast<std::size_t>(std::min<std::uint64_t>(most, left)), got);
                if (got == 0)
                    return 0;
                std::memcpy(into, bytes, got);
                position += got;
                left -= got;
                return got;
            };
            std::uint32_t crc = 0;
            std::string what;
            if (!DecodeArjMember(member.method, member.compressedSize, member.size, read, crc, what)) {
                verdict = Faulty(member.name, what);
                return;
            }
            if (crc != member.crc)
                verdict = Faulty(member.name, CrcMismatch(crc, member.crc));
        },
        reason);
    if (!listed)
        return {DataCheck::Faulty, reason};
    return verdict;
}

}  // namespace keepsafe
