#include "archive/zip_data.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <functional>

#include "archive/inflate.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Text lines with a stretch of noise now and then: it packs, but not to nothing.
std::string MixedBytes(std::size_t size) {
    std::string bytes;
    std::uint32_t noise = 12345;
    for (int line = 0; bytes.size() < size; ++line) {
        bytes += "message " + std::to_string(line * 7919 % 100003) + " from the sysop\r\n";
        if (line % 50 == 0)
            for (int i = 0; i < 200; ++i)
                bytes += static_cast<char>((noise = noise * 1103515245 + 12345) >> 24);
    }
    bytes.resize(size);
    return bytes;
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Two members of the same kind of data, one just small enough to be unpacked whole through
// libdeflate, one just too big, which streams through zlib: each must read back whole and right,
// and each damage must be told in the same words whichever way the member went.
class ZipDataTest : public ::testing::Test {
  protected:
    static constexpr std::size_t Bound = WholeInflater::WholeBound;
    TempDir dir;
    std::string archive = dir / "MAIN.KSA";
    std::vector<ZipEntry> entries;
    std::uint64_t directoryStart = 0;

    void SetUp() override {
        WriteFile(dir / "UNDER.DAT", MixedBytes(Bound - 1));
        WriteFile(dir / "OVER.DAT", MixedBytes(Bound + 1));
        ASSERT_EQ(
            test::RunTool({"zip", "-q", "-j", "-6", archive, "UNDER.DAT", "OVER.DAT"}, dir.path()).status, 0);
        ArchiveFile file{HostPath(archive)};
        Result<ZipDirectory> directory =
            ForEachZipEntry(file, [this](ZipEntry&& e) { entries.push_back(e); });
        ASSERT_TRUE(directory.Ok()) << directory.Reason();
        directoryStart = directory->start;
        ASSERT_EQ(entries.size(), 2u);
        ASSERT_EQ(entries[0].method, 8);
        ASSERT_EQ(entries[1].method, 8);
        ASSERT_TRUE(WholeInflater::Holds(entries[0].compressedSize, entries[0].size));
        ASSERT_FALSE(WholeInflater::Holds(entries[1].compressedSize, entries[1].size));
    }
    std::optional<std::string> Problem(const ZipEntry& entry) {
        ArchiveFile file{HostPath(archive)};
        ZipDataReader reader(file, directoryStart);
        return reader.Problem(entry, DataStart(entry));
    }
    // Where the member's compressed data begins in the archive.
    std::size_t DataStart(const ZipEntry& entry) {
        const std::string bytes = ReadFile(archive);
        const std::size_t header = static_cast<std::size_t>(entry.localHeaderOffset);
        return header + 30 + Little(bytes, header + 26, 2) + Little(bytes, header + 28, 2);
    }
};

TEST_F(ZipDataTest, EachWayReadsItsMemberBackWholeWithTheCrcZlibComputes) {
    for (const ZipEntry& entry : entries) {
        const std::string original = ReadFile(dir / entry.name);
        const auto crc = static_cast<std::uint32_t>(
            ::crc32(0, reinterpret_cast<const Bytef*>(original.data()), static_cast<uInt>(original.size())));
        EXPECT_EQ(entry.crc, crc) << entry.name;
        EXPECT_EQ(Crc32(0, original.data(), original.size()), crc) << entry.name;
        EXPECT_EQ(Problem(entry), std::nullopt) << entry.name;
        // Read twice by one reader: its buffers and streams are ready again for the next member.
        ArchiveFile file{HostPath(archive)};
        ZipDataReader reader(file, directoryStart);
        EXPECT_EQ(reader.Problem(entry, DataStart(entry)), std::nullopt) << entry.name;
        EXPECT_EQ(reader.Problem(entry, DataStart(entry)), std::nullopt) << entry.name;
    }
    // The member under the bound is held whole, not left to zlib; the one over it is refused.
    ArchiveFile file{HostPath(archive)};
    WholeInflater whole;
    std::uint32_t crc = 0;
    EXPECT_TRUE(whole.Unpack(file, DataStart(entries[0]), entries[0].compressedSize, entries[0].size, crc));
    EXPECT_EQ(crc, entries[0].crc);
    EXPECT_FALSE(whole.Unpack(file, DataStart(entries[1]), entries[1].compressedSize, entries[1].size, crc));
    EXPECT_FALSE(
        whole.Unpack(file, DataStart(entries[0]), entries[0].compressedSize, entries[0].size + 1, crc));
}

// The six archives of a night are checked side by side, each on up to four reading threads: the
// packed and the unpacked buffer of a member held whole stay small on every one of them.
TEST(WholeInflaterTest, TheBuffersOfFourReadingThreadsStayWithinAMegabyte) {
    EXPECT_LE(MostReadingThreads * 2 * WholeInflater::WholeBound, std::uint64_t{1} << 20);
}

TEST_F(ZipDataTest, DamageIsToldInTheSameWordsEitherWay) {
    struct Damage {
        const char* what;
        std::function<void(ZipEntry&)> edit;
        std::function<std::string(const ZipEntry&)> words;  // from the undamaged entry
    };
    const std::vector<Damage> damages = {
        {"recorded CRC-32", [](ZipEntry& e) { e.crc ^= 1; },
         [](const ZipEntry& e) {
             return "its data has CRC-32 " + Hex(e.crc) + ", the archive records " + Hex(e.crc ^ 1);
         }},
        {"recorded size one more", [](ZipEntry& e) { ++e.size; },
         [](const ZipEntry& e) {
             return "it unpacks to " + std::to_string(e.size) + " bytes, not its recorded " +
                    std::to_string(e.size + 1);
         }},
        {"recorded size one less", [](ZipEntry& e) { --e.size; },
         [](const ZipEntry& e) {
             return "it unpacks to more than its recorded " + std::to_string(e.size - 1) + " bytes";
         }},
        {"compressed data cut in half", [](ZipEntry& e) { e.compressedSize /= 2; },
         [](const ZipEntry&) { return std::string("its compressed data ends too early"); }},
    };
    for (const Damage& damage : damages) {
        for (const ZipEntry& entry : entries) {
            ZipEntry damaged = entry;
            damage.edit(damaged);
            EXPECT_EQ(Problem(damaged), damage.words(entry)) << damage.what << ", " << entry.name;
        }
    }
}

TEST_F(ZipDataTest, DamagedCompressedDataIsToldInTheSameWordsEitherWay) {
    std::string bytes = ReadFile(archive);
    // A first block of the reserved type (both type bits set), then noise.
    for (const ZipEntry& entry : entries) {
        const std::size_t start = DataStart(entry);
        for (std::size_t i = 0; i < 64; ++i) bytes[start + i] = static_cast<char>(i == 0 ? 0xFF : i * 37);
    }
    WriteFile(archive, bytes);
    for (const ZipEntry& entry : entries)
        EXPECT_EQ(Problem(entry), "its compressed data is damaged") << entry.name;
}

}  // namespace
}  // namespace keepsafe
