#include "archive/zip_data.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "archive/inflate.h"
#include "host/side_by_side.h"

namespace keepsafe {

namespace {

// Members' data is read 64 KB at a time, whatever their size.
constexpr std::size_t UnpackedPiece = 64 * 1024;
constexpr std::size_t DataPiece = 64 * 1024;

// The CRC-32 of count bytes of the archive from position, or false when they are not all there.
bool StoredCrc(ArchiveFile& file, std::uint64_t position, std::uint64_t count, std::uint32_t& crc) {
    crc = Crc32(0, nullptr, 0);
    while (count > 0) {
        std::size_t got = 0;
        const unsigned char* bytes =
            file.ReadSome(position, static_cast<std::size_t>(std::min<std::uint64_t>(count, DataPiece)), got);
        if (got == 0)
            return false;
        crc = Crc32(crc, bytes, got);
        position += got;
        count -= got;
    }
    return true;
}

std::string CrcMismatch(std::uint32_t found, std::uint32_t recorded) {
    char text[96];
    std::snprintf(text, sizeof text, "its data has CRC-32 %08X, the archive records %08X", found, recorded);
    return text;
}

}  // namespace

// One libdeflate decompressor and one zlib stream for every member of an archive: a member small
// enough to hold is unpacked whole, any other streams through zlib, reset between them, and so does
// one that does not unpack whole, to tell what is wrong with it.
class ZipDataReader::Inflater {
  public:
    // Negative window bits make zlib expect raw deflate data, as ZIP stores it, with no zlib
    // header or checksum; the CRC is therefore computed in Unpack.
    Inflater() : ready_(::inflateInit2(&stream_, -MAX_WBITS) == Z_OK), out_(UnpackedPiece) {}
    ~Inflater() {
        if (ready_)
            ::inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Unpacks the raw deflate stream of compressed bytes at position: what is wrong, or nothing
    // when it ends within them after exactly expectedSize bytes, whose CRC-32 is then crc.
    std::optional<std::string> Unpack(ArchiveFile& file, std::uint64_t position, std::uint64_t compressed,
                                      std::uint64_t expectedSize, std::uint32_t& crc) {
        if (whole_.Unpack(file, position, compressed, expectedSize, crc))
            return std::nullopt;
        if (!ready_ || ::inflateReset(&stream_) != Z_OK)
            return "zlib could not start";
        crc = Crc32(0, nullptr, 0);
        std::uint64_t produced = 0;
        stream_.avail_in = 0;
        for (;;) {
            if (stream_.avail_in == 0 && compressed > 0) {
                std::size_t got = 0;
                const unsigned char* bytes = file.ReadSome(
                    position, static_cast<std::size_t>(std::min<std::uint64_t>(compressed, DataPiece)), got);
                if (got == 0)
                    return "its data ends too early";
                stream_.next_in = const_cast<Bytef*>(bytes);
                stream_.avail_in = static_cast<uInt>(got);
                position += got;
                compressed -= got;
            }
            stream_.next_out = out_.data();
            stream_.avail_out = static_cast<uInt>(out_.size());
            const int result = ::inflate(&stream_, Z_NO_FLUSH);
            const std::size_t made = out_.size() - stream_.avail_out;
            crc = Crc32(crc, out_.data(), made);
            produced += made;
            if (produced > expectedSize)
                return "it unpacks to more than its recorded " + std::to_string(expectedSize) + " bytes";
            if (result == Z_STREAM_END)
                break;
            if (result == Z_BUF_ERROR && stream_.avail_in == 0 && compressed == 0)
                return "its compressed data ends too early";
            if (result != Z_OK && result != Z_BUF_ERROR)
                return "its compressed data is damaged";
        }
        if (produced != expectedSize)
            return "it unpacks to " + std::to_string(produced) + " bytes, not its recorded " +
                   std::to_string(expectedSize);
        return std::nullopt;
    }

  private:
    WholeInflater whole_;
    z_stream stream_{};
    bool ready_;
    std::vector<unsigned char> out_;
};

bool UnpacksHere(const ZipEntry& entry) {
    return !entry.IsEncrypted() && (entry.method == 0 || entry.method == 8);
}

ZipDataReader::ZipDataReader(ArchiveFile& file, std::uint64_t directoryStart)
    : file_(file), directoryStart_(directoryStart), inflater_(std::make_unique<Inflater>()) {}

ZipDataReader::~ZipDataReader() = default;

MemberData DataOf(const ZipEntry& entry, std::uint64_t data) {
    return {data, entry.compressedSize, entry.size, entry.crc, entry.method};
}

std::optional<std::string> ZipDataReader::Problem(const MemberData& member) {
    const std::uint64_t data = member.data;
    if (data > directoryStart_ || member.compressedSize > directoryStart_ - data)
        return "its data runs past the end of the members";
    std::uint32_t crc = 0;
    if (member.method == 0) {
        if (member.compressedSize != member.size)
            return "its stored length differs from its recorded size";
        if (!StoredCrc(file_, data, member.compressedSize, crc))
            return "its data ends too early";
    } else if (std::optional<std::string> what =
                   inflater_->Unpack(file_, data, member.compressedSize, member.size, crc)) {
        return what;
    }
    if (crc != member.crc)
        return CrcMismatch(crc, member.crc);
    return std::nullopt;
}

std::vector<MemberProblem> MemberProblems(const ArchiveFile& file, std::uint64_t directoryStart,
                                          const std::vector<MemberData>& members) {
    constexpr std::uint64_t BytesWorthAThread = 512 << 10;  // less is read sooner than a thread starts
    // A thread takes members a run at a time: neighbours share the window it reads, and no two
    // threads read the same stretch of the archive.
    constexpr std::size_t MembersARun = 16;
    std::vector<MemberProblem> problems;
    if (members.empty())
        return problems;
    std::uint64_t bytes = 0;
    for (const MemberData& member : members) bytes += member.compressedSize;
    const unsigned threads = ThreadsWorth(
        MostReadingThreads, std::min<std::uint64_t>(members.size(), 1 + bytes / BytesWorthAThread));
    std::atomic<std::size_t> next{0};
    std::mutex found;  // guards problems, which only the few damaged members reach
    const auto work = [&] {
        ArchiveFile mine(file, UnpackedPiece);
        ZipDataReader reader(mine, directoryStart);
        for (std::size_t from; (from = next.fetch_add(MembersARun)) < members.size();) {
            for (std::size_t i = from; i < std::min(from + MembersARun, members.size()); ++i) {
                if (std::optional<std::string> problem = reader.Problem(members[i])) {
                    const std::lock_guard<std::mutex> hold(found);
                    problems.push_back({i, std::move(*problem)});
                }
            }
        }
    };
    WorkSideBySide(threads, work);
    std::sort(problems.begin(), problems.end(),
              [](const MemberProblem& a, const MemberProblem& b) { return a.member < b.member; });
    return problems;
}

}  // namespace keepsafe
