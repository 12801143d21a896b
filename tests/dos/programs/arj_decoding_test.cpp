#include "dos/programs/arj_decoding.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::ReadFile;
using test::RunTool;
using test::TempDir;
using test::WriteFile;

// One member of an archive, as its local header gives it.
struct Member {
    std::string name;
    int method = -1;
    int flags = 0;
    std::uint32_t compressedSize = 0, originalSize = 0, crc = 0;
    std::size_t data = 0;  // where its compressed data starts in the archive
};

std::uint32_t Little(const std::string& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

// The members of an ARJ archive: the main header first, then a header and data for each member, up
// to the header of size 0.
std::vector<Member> Members(const std::string& archive) {
    std::vector<Member> members;
    std::size_t at = 0;
    for (bool mainHeader = true;; mainHeader = false) {
        EXPECT_EQ(Little(archive, at, 2), 0xEA60u) << "no header at " << at;
        const std::uint32_t size = Little(archive, at + 2, 2);
        at += 4;
        if (size == 0)
            break;
        const std::size_t basic = at;
        at += size + 4;
        for (std::uint32_t extended = Little(archive, at, 2); extended != 0;
             extended = Little(archive, at, 2))
            at += 2 + extended + 4;
        at += 2;
        if (mainHeader)
            continue;
        Member m;
        const std::size_t fixed = static_cast<unsigned char>(archive.at(basic));
        m.name = archive.substr(basic + fixed, archive.find('\0', basic + fixed) - (basic + fixed));
        m.flags = static_cast<unsigned char>(archive.at(basic + 4));
        m.method = static_cast<unsigned char>(archive.at(basic + 5));
        m.compressedSize = Little(archive, basic + 12, 4);
        m.originalSize = Little(archive, basic + 16, 4);
        m.crc = Little(archive, basic + 20, 4);
        m.data = at;
        at += m.compressedSize;
        members.push_back(m);
    }
    return members;
}

struct Decoded {
    bool ok = false;
    std::uint32_t crc = 0;
    std::string reason;
    std::uint64_t handedOut = 0;
    bool askedTooMuch = false;  // asked for more than was left of compressedSize
};

// Decodes a member whose compressed bytes are `bytes` from `from` on (the archive's later bytes
// follow, so reading too far would take them), given in pieces of at most `piece` bytes, and only
// `available` of them before the source ends.
Decoded Decode(int method, std::uint64_t compressedSize, std::uint64_t originalSize, const std::string& bytes,
               std::size_t from, std::uint64_t available = std::numeric_limits<std::uint64_t>::max(),
               std::size_t piece = std::numeric_limits<std::size_t>::max()) {
    Decoded d;
    const CompressedBytes read = [&](unsigned char* into, std::size_t most) -> std::size_t {
        if (d.handedOut + most > compressedSize)
            d.askedTooMuch = true;
        const std::uint64_t left = std::min<std::uint64_t>(available, bytes.size() - from) - d.handedOut;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({most, piece, left}));
        std::copy_n(bytes.data() + from + d.handedOut, n, into);
        d.handedOut += n;
        return n;
    };
    d.ok = DecodeArjMember(method, compressedSize, originalSize, read, d.crc, d.reason);
    return d;
}

Decoded Decode(const Member& m, const std::string& archive,
               std::uint64_t available = std::numeric_limits<std::uint64_t>::max(),
               std::size_t piece = std::numeric_limits<std::size_t>::max()) {
    return Decode(m.method, m.compressedSize, m.originalSize, archive, m.data, available, piece);
}

// Sentences of words from a small vocabulary: text that compresses as a BBS's files do.
std::string Text(std::size_t size, std::uint32_t seed) {
    static const char* const words[] = {"caller",   "message",    "base", "sysop", "node",  "upload", "file",
                                        "the",      "and",        "of",   "to",    "board", "door",   "ANSI",
                                        "Renegade", "conference", "net",  "mail",  "echo",  "new"};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) {
        text += words[random() % 20];
        text += random() % 9 == 0 ? ".\r\n" : " ";
    }
    text.resize(size);
    return text;
}

std::string Noise(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Text in which paragraphs come back from far behind, so that matches reach across more than the
// dictionary holds and across the window's wrap.
std::string FarRepeats(std::size_t size) {
    const std::string paragraphs = Text(40000, 7);
    std::mt19937 random(11);
    std::string text;
    while (text.size() < size) {
        const std::size_t at = random() % (paragraphs.size() - 600);
        text += paragraphs.substr(at, 200 + random() % 400);
        text += Text(300, static_cast<std::uint32_t>(text.size()));
    }
    text.resize(size);
    return text;
}

// Changing kinds of data one after another, so that the Huffman codes change from block to block:
// text, noise, fixed-size binary records, short repeated patterns.
std::string Mixed(std::size_t size) {
    std::string bytes;
    for (std::uint32_t part = 0; bytes.size() < size; ++part) {
        switch (part % 4) {
            case 0:
                bytes += Text(120000, part);
                break;
            case 1:
                bytes += Noise(30000, part);
                break;
            case 2:
                for (std::uint32_t record = 0; record < 4000; ++record) {
                    const std::uint32_t value = record * 2654435761u;
                    bytes += std::string("REC") + static_cast<char>(record & 0xFF) +
                             static_cast<char>(value >> 24) + std::string(11, static_cast<char>(part));
                }
                break;
            default:
                for (int i = 0; i < 20000; ++i) bytes += "ab\x01"[i % 3];
        }
    }
    bytes.resize(size);
    return bytes;
}

// The files every archive holds, by name.
const std::map<std::string, std::string>& Files() {
    static const std::map<std::string, std::string> files{
        {"EMPTY.DAT", ""},
        {"ONE.DAT", "K"},
        {"TEXT.TXT", Text(20000, 1)},
        {"NOISE.BIN", Noise(65536, 2)},
        {"RUN.DAT", std::string(200000, 'x')},
        {"FAR.TXT", FarRepeats(300000)},
        {"BLOCKS.DAT", Mixed(1500000)},
    };
    return files;
}

// The archives made by the real arj of those files with each method, once for all the tests.
class ArjDecodingTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        directory_ = new TempDir;
        std::vector<std::string> names;
        for (const auto& [name, bytes] : Files()) {
            WriteFile(*directory_ / name, bytes);
            names.push_back(name);
        }
        for (int method = 0; method <= 4; ++method) {
            const std::string archive = *directory_ / ("M" + std::to_string(method) + ".ARJ");
            std::vector<std::string> argv{"arj", "a", "-y", "-m" + std::to_string(method), archive};
            argv.insert(argv.end(), names.begin(), names.end());
            const test::ToolResult made = RunTool(argv, directory_->path());
            ASSERT_EQ(made.status, 0) << made.output;
            archives_[method] = ReadFile(archive);
        }
    }
    static void TearDownTestSuite() {
        delete directory_;
        directory_ = nullptr;
    }
    static const std::string& Archive(int method) { return archives_[method]; }
    static Member Find(int method, const std::string& name) {
        for (const Member& m : Members(Archive(method)))
            if (m.name == name)
                return m;
        ADD_FAILURE() << name << " is not in the archive of method " << method;
        return {};
    }

  private:
    static TempDir* directory_;
    static std::string archives_[5];
};
TempDir* ArjDecodingTest::directory_ = nullptr;
std::string ArjDecodingTest::archives_[5];

TEST_F(ArjDecodingTest, EveryMemberOfEveryMethodDecodesToItsHeadersCrcAndSize) {
    for (int method = 0; method <= 4; ++method) {
        ASSERT_TRUE(ArjMethodDecodable(method));
        const std::vector<Member> members = Members(Archive(method));
        ASSERT_EQ(members.size(), Files().size()) << "method " << method;
        for (const Member& m : members) {
            SCOPED_TRACE("method " + std::to_string(method) + ", " + m.name);
            const std::string& original = Files().at(m.name);
            EXPECT_EQ(m.originalSize, original.size());
            EXPECT_EQ(m.crc, crc32(0L, reinterpret_cast<const Bytef*>(original.data()),
                                   static_cast<uInt>(original.size())));
            EXPECT_EQ(m.flags & 1, 0);
            // arj stores what it cannot shrink, whatever the method asked for.
            EXPECT_TRUE(m.method == method || m.method == 0) << m.method;
            if (m.name == "TEXT.TXT" || m.name == "FAR.TXT" || m.name == "BLOCKS.DAT") {
                EXPECT_EQ(m.method, method);
            }
            const Decoded d = Decode(m, Archive(method));
            EXPECT_TRUE(d.ok) << d.reason;
            EXPECT_EQ(d.crc, m.crc);
            EXPECT_EQ(d.handedOut, m.compressedSize);
            EXPECT_FALSE(d.askedTooMuch);
        }
    }
}

// However the source splits the compressed bytes, the result is the same.
TEST_F(ArjDecodingTest, CompressedBytesComingInSmallPiecesDecodeTheSame) {
    for (int method : {1, 4}) {
        for (const char* name : {"BLOCKS.DAT", "FAR.TXT"}) {
            const Member m = Find(method, name);
            for (std::size_t piece : {1, 3, 4096, 8192, 9000}) {
                SCOPED_TRACE(std::to_string(method) + " " + name + " " + std::to_string(piece));
                const Decoded d =
                    Decode(m, Archive(method), std::numeric_limits<std::uint64_t>::max(), piece);
                EXPECT_TRUE(d.ok) << d.reason;
                EXPECT_EQ(d.crc, m.crc);
                EXPECT_EQ(d.handedOut, m.compressedSize);
            }
        }
    }
}

// A changed byte of the compressed data gives a failure or another CRC; so does data cut short, and
// a size in the header that is not the member's.
TEST_F(ArjDecodingTest, DamagedCutShortOrMisdescribedDataIsNeverTakenForSound) {
    for (int method = 1; method <= 4; ++method) {
        const Member m = Find(method, "FAR.TXT");
        const std::size_t size = m.compressedSize;
        ASSERT_GT(size, 1000u);
        const std::size_t positions[] = {4, 9, 25, 60, 300, size / 4, size / 2, 3 * size / 4, size - 100};
        for (std::size_t position : positions) {
            for (int change : {0x01, 0x80, 0x5A, 0xFF}) {
                SCOPED_TRACE("method " + std::to_string(method) + ", byte " + std::to_string(position) +
                             " ^ " + std::to_string(change));
                std::string damaged = Archive(method);
                damaged[m.data + position] = static_cast<char>(damaged[m.data + position] ^ change);
                const Decoded d = Decode(m, damaged);
                EXPECT_TRUE(!d.ok || d.crc != m.crc);
                EXPECT_FALSE(d.askedTooMuch);
                if (!d.ok) {
                    EXPECT_EQ(d.reason, "its compressed data is damaged");
                }
            }
        }
        for (std::size_t kept : {std::size_t{0}, std::size_t{1}, std::size_t{2}, size / 2, size - 1}) {
            SCOPED_TRACE("method " + std::to_string(method) + ", " + std::to_string(kept) + " bytes");
            const Decoded d = Decode(m, Archive(method), kept);
            EXPECT_FALSE(d.ok);
            EXPECT_EQ(d.reason, "its data ends too early");
            EXPECT_EQ(d.handedOut, kept);
        }
        struct Sizes {
            const char* what;
            std::uint64_t compressed, original;
            bool fails;  // or only gives another CRC
        };
        const Sizes sizes[] = {
            {"one byte more", size, m.originalSize + 1u, true},
            {"twice the size", size, 2u * m.originalSize, true},
            {"the largest size", size, 0xFFFFFFFFu, true},
            {"one byte less", size, m.originalSize - 1u, false},
            {"nothing", size, 0, false},
            {"no compressed data", 0, m.originalSize, true},
            {"half the compressed data", size / 2, m.originalSize, true},
        };
        for (const Sizes& s : sizes) {
            SCOPED_TRACE("method " + std::to_string(method) + ", " + s.what);
            const Decoded d = Decode(method, s.compressed, s.original, Archive(method), m.data);
            EXPECT_EQ(d.ok, !s.fails) << d.reason;
            EXPECT_TRUE(!d.ok || d.crc != m.crc);
            EXPECT_FALSE(d.askedTooMuch);
        }
    }
}

// Random damage anywhere in a member's data, and plain noise: the decoder always ends, within bounds
// (the sanitizer build checks that), and finds nearly all the damage.
TEST_F(ArjDecodingTest, RandomlyMutatedDataAlwaysEndsAndIsMostlyFound) {
    std::mt19937 random(20240307);
    for (int method : {1, 2, 4}) {
        const Member m = Find(method, "TEXT.TXT");
        int found = 0;
        const int tries = 1200;
        for (int t = 0; t < tries; ++t) {
            std::string damaged = Archive(method);
            const int changes = 1 + static_cast<int>(random() % 4);
            for (int c = 0; c < changes; ++c) {
                // Half the changes in the first code tables, the rest anywhere.
                const std::size_t at = m.data + random() % (random() % 2 ? 48 : m.compressedSize);
                damaged[at] = random() % 2 ? static_cast<char>(damaged[at] ^ (1 << random() % 8))
                                           : static_cast<char>(random());
            }
            std::uint64_t available = std::numeric_limits<std::uint64_t>::max();
            if (random() % 8 == 0)
                available = random() % m.compressedSize;
            const Decoded d = Decode(m, damaged, available);
            EXPECT_FALSE(d.askedTooMuch);
            ASSERT_LE(d.handedOut, m.compressedSize);
            if (!d.ok || d.crc != m.crc)
                ++found;
        }
        EXPECT_GE(found, tries * 95 / 100) << "method " << method;
    }
    // Streams of noise claiming sizes from none to the largest.
    for (int t = 0; t < 600; ++t) {
        const std::string noise = Noise(1 + random() % 3000, static_cast<std::uint32_t>(t));
        const std::uint64_t claimed[] = {1, 100, noise.size() * 3, 0xFFFFFFFFu};
        const Decoded d = Decode(1 + t % 4, noise.size(), claimed[t % 4], noise, 0);
        EXPECT_FALSE(d.askedTooMuch);
        ASSERT_LE(d.handedOut, noise.size());
    }
}

TEST(ArjDecoding, UnknownMethodsAndUnsoundStoredMembersAreRefusedWithoutReading) {
    struct Case {
        int method;
        std::uint64_t compressed, original;
        const char* reason;
    };
    const Case cases[] = {
        {7, 10, 10, "method 7 is not one this test knows"},
        {5, 10, 10, "method 5 is not one this test knows"},
        {-1, 10, 10, "method -1 is not one this test knows"},
        {0, 10, 11, "its stored size differs from its original size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(ArjMethodDecodable(c.method), c.method == 0);
        const Decoded d = Decode(c.method, c.compressed, c.original, std::string(20, 'z'), 0);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.reason, c.reason);
        EXPECT_EQ(d.handedOut, 0u);
    }
    const Decoded cut = Decode(0, 10, 10, std::string(20, 'z'), 0, 9);
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.reason, "its data ends too early");
}

}  // namespace
}  // namespace keepsafe
