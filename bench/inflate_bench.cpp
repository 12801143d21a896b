// The unpacking and CRC-32 of every deflated member of ZIP archives, in memory on one core: through
// zlib a 64 KB piece at a time (as the archive test read every member before), and whole through
// libdeflate; then the archive test's own reader (ZipDataReader, on one thread, from the file).
//   keepsafe_inflate_bench ARCHIVE...
// Prints the seconds of each and the members' count and bytes; exits 1 when a member's CRC-32 or
// size is not what its archive records.
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/zip_data.h"
#include "archive/zip_directory.h"

namespace {

using namespace keepsafe;

// One deflated member held in memory: its raw packed bytes, with the unpacked size and CRC-32 its
// directory entry gives, which both library runs are held to.
struct Member {
    std::string packed;
    std::uint64_t size;
    std::uint32_t crc;
};

// The steady clock never steps back, so a change of the system time cannot bend a figure.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Unpacks into the same buffer over and over, taking the CRC-32 piece by piece. With a 65,536-byte
// buffer, a member of 150,000 bytes comes out as 65,536, 65,536 and 18,928. Packed data that stops
// short ends the loop too: inflate can then make no progress and returns Z_BUF_ERROR, which counts
// as a failure.
bool ZlibHolds(const Member& member, z_stream& stream, std::vector<unsigned char>& out) {
    // The reset keeps the stream's window and its raw deflate setting, so one stream serves every
    // member without being set up again.
    if (::inflateReset(&stream) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.packed.data()));
    stream.avail_in = static_cast<uInt>(member.packed.size());
    uLong crc = ::crc32(0, nullptr, 0);
    std::uint64_t made = 0;
    for (int result = Z_OK; result != Z_STREAM_END;) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        result = ::inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            return false;
        // May be 0 on the last call, when the data filled the buffer exactly before the end of the
        // stream was seen; the CRC-32 then stays as it is.
        const std::size_t piece = out.size() - stream.avail_out;
        crc = ::crc32(crc, out.data(), static_cast<uInt>(piece));
        made += piece;
    }
    return made == member.size && crc == member.crc;
}

bool LibdeflateHolds(const Member& member, libdeflate_decompressor* decompressor,
                     std::vector<unsigned char>& out) {
    // Only ever grows, so the buffer may be longer than this member; member.size, not out.size(),
    // bounds the calls below.
    if (out.size() < member.size)
        out.resize(member.size);
    // With no place given for the actual size, libdeflate succeeds only when the output is exactly
    // member.size bytes, so the size needs no check of its own.
    return ::libdeflate_deflate_decompress(decompressor, member.packed.data(), member.packed.size(),
                                           out.data(), member.size, nullptr) == LIBDEFLATE_SUCCESS &&
           ::libdeflate_crc32(0, out.data(), member.size) == member.crc;
}

// The deflated members' packed bytes, read into memory, and each member the reader takes with where
// its data begins.
bool ReadMembers(const char* path, std::vector<Member>& members, std::uint64_t& start,
                 std::vector<MemberData>& readable) {
    std::vector<ZipEntry> all;
    ArchiveFile file{HostPath(path)};
    Result<ZipDirectory> directory =
        ForEachZipEntry(file, [&all](ZipEntry&& entry) { all.push_back(entry); });
    if (!directory) {
        std::fprintf(stderr, "%s: %s\n", path, directory.Reason().c_str());
        return false;
    }
    start = directory->start;
    for (const ZipEntry& entry : all) {
        std::string local;
        if (!file.ReadAt(entry.localHeaderOffset, 30, local))
            continue;
        // The local header is 30 fixed bytes, then a name and an extra field whose lengths stand
        // at 26 and 28. They are read from here because the extra field may differ in length from
        // the central directory's. A header at 1000 with an 8-byte name and 28 extra bytes puts
        // the data at 1066.
        const std::uint64_t data = entry.localHeaderOffset + 30 + Little(local, 26, 2) + Little(local, 28, 2);
        if (UnpacksHere(entry))
            readable.push_back(DataOf(entry, data));
        // Method 8 is deflate. The reader's list is filled before this test, so its time may cover
        // members the two libraries never see.
        if (entry.method != 8)
            continue;
        Member member{"", entry.size, entry.crc};
        if (!file.ReadAt(data, static_cast<std::size_t>(entry.compressedSize), member.packed))
            return false;
        members.push_back(std::move(member));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ARCHIVE...\n", argv[0]);
        return 2;
    }
    double zlibSeconds = 0, libdeflateSeconds = 0, readerSeconds = 0;
    std::uint64_t count = 0, packed = 0, unpacked = 0;
    bool allHold = true;
    z_stream stream{};
    // Negative window bits mean raw deflate, as ZIP stores it, with no zlib header or trailer.
    if (::inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return 2;
    libdeflate_decompressor* decompressor = ::libdeflate_alloc_decompressor();
    std::vector<unsigned char> piece(64 * 1024), whole;
    for (int i = 1; i < argc; ++i) {
        // Made anew for each archive, so the packed bytes of only one are in memory at a time.
        std::vector<Member> members;
        std::vector<MemberData> readable;
        std::uint64_t start = 0;
        if (!ReadMembers(argv[i], members, start, readable))
            return 2;
        for (const Member& member : members) {
            ++count;
            packed += member.packed.size();
            unpacked += member.size;
        }
        auto began = std::chrono::steady_clock::now();
        // &= does not short-circuit: after a failure the remaining members are still unpacked, and
        // the time covers them all.
        for (const Member& member : members) allHold &= ZlibHolds(member, stream, piece);
        zlibSeconds += SecondsSince(began);
        began = std::chrono::steady_clock::now();
        for (const Member& member : members) allHold &= LibdeflateHolds(member, decompressor, whole);
        libdeflateSeconds += SecondsSince(began);
        ArchiveFile file{HostPath(argv[i])};
        ZipDataReader reader(file, start);
        began = std::chrono::steady_clock::now();
        // The reader names a problem or gives nothing; nothing means the member holds.
        for (const MemberData& member : readable) allHold &= !reader.Problem(member).has_value();
        readerSeconds += SecondsSince(began);
    }
    ::inflateEnd(&stream);
    ::libdeflate_free_decompressor(decompressor);
    std::printf("zlib %.3f s\nlibdeflate %.3f s\nZipDataReader %.3f s\n", zlibSeconds, libdeflateSeconds,
                readerSeconds);
    std::printf("%llu deflated members, %llu bytes packed, %llu unpacked\n",
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(packed),
                static_cast<unsigned long long>(unpacked));
    return allHold ? 0 : 1;
}
