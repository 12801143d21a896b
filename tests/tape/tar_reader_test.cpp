/*
 * Checks a tar reader from two sides: archives that the installed GNU tar makes, and archives put
 * together block by block for forms and damage such a run would not give. The bytes go to a file
 * in a temporary directory, and ReadTape drives the reader over it: Next for a member, NextPiece
 * until a piece comes back empty, then Next again. The first three tests compare the Read it
 * returns, or the reason of its failure. The last test drives the reader itself, since it watches
 * the raw records through OnRecord and leaves the member's data untaken.
 */
#include "tape/tar_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/tar_blocks.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::Header;
using test::MakeDirectories;
using test::Padded;
using test::RunTool;
using test::TapeEnd;
using test::TempDir;
using test::WriteFile;

// Members stand in tape order. Two members of one name would have their bytes joined in a single
// data entry, so a tape whose data is compared needs distinct names.
struct Read {
    std::vector<TapeMember> members;
    std::map<std::string, std::string> data;  // by name
};

// The archive at path read through the reader, each member's data taken piece by piece.
Result<Read> ReadTape(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Failure{"cannot open " + path};
    // The descriptor is closed here on each way out of the loop, after the reader's last use of
    // it.
    TarReader reader(fd);
    Read read;
    TapeMember member;
    for (;;) {
        // Three outcomes: a failure, false at the archive's end, or true with member filled in.
        const Result<bool> next = reader.Next(member);
        if (!next || !next.Value()) {
            ::close(fd);
            if (!next)
                return next.Why();
            return read;
        }
        // The subscript makes an entry even for a link or directory without data, so the tests can
        // call data.at() for those too and get an empty string.
        std::string& data = read.data[member.name];
        for (;;) {
            const Result<std::string_view> piece = reader.NextPiece();
            if (!piece) {
                ::close(fd);
                return piece.Why();
            }
            if (piece->empty())
                break;
            data.append(piece->data(), piece->size());
        }
        read.members.push_back(member);
    }
}

// The first member of that name, or null. The pointer leads into read.members and is good only as
// long as read is.
const TapeMember* Find(const Read& read, const std::string& name) {
    for (const TapeMember& member : read.members) {
        if (member.name == name)
            return &member;
    }
    return nullptr;
}

// Archives GNU tar makes in each of its forms read back member by member: the names (long ones
// through the ustar prefix, GNU long-name headers or PAX records), the kinds, link targets, data,
// owners and modes as the files were.
TEST(TarReader, ReadsWhatGnuTarWritesInEachForm) {
    const std::string over100 = std::string(60, 'd') + "/" + std::string(80, 'f');    // 141 bytes
    // A ustar header splits a name at a slash into a prefix of up to 155 bytes and a name of up to
    // 100. The 141-byte name fits as 60 and 80; here the last part alone is 150, so no split
    // helps. The link target field is 100 bytes with no prefix, too short for the 153 below.
    const std::string over255 = std::string(120, 'x') + "/" + std::string(150, 'y');  // 271 bytes
    const std::string longTarget = "../" + std::string(150, 't');                     // 153 bytes
    const std::string odd = "new\nline\\back.txt";
    struct Case {
        const char* format;
        bool longOnes;  // names and targets past what a ustar header holds
    };
    for (const Case& c :
         {Case{"ustar", false}, Case{"gnu", true}, Case{"oldgnu", true}, Case{"posix", true}}) {
        SCOPED_TRACE(c.format);
        // Made anew for each format: symlink() and link() fail on a name that is already there.
        TempDir dir, out;
        // No multiple of 512: 136 blocks hold 69632 bytes, the last 368 go in one more, and the
        // reader must leave out the 144 bytes of padding after them.
        const std::string bigData(70000, 'b');
        WriteFile(dir / "FILE.DAT", bigData);
        ::chmod((dir / "FILE.DAT").c_str(), 0640);
        MakeDirectories(dir / "SUB");
        MakeDirectories(dir / std::string(60, 'd'));
        WriteFile(dir / over100, "over a hundred");
        WriteFile(dir / odd, "odd");
        ASSERT_EQ(::symlink("FILE.DAT", (dir / "NEAR").c_str()), 0);
        ASSERT_EQ(::link((dir / "FILE.DAT").c_str(), (dir / "SAME").c_str()), 0);
        // The order matters: tar stores the first name it meets of a file with its data and a
        // later one as a hard link, so FILE.DAT must come before SAME.
        std::vector<std::string> argv = {"tar",  "-c",          "--format=" + std::string(c.format),
                                         "-f",   out / "t.tar", "FILE.DAT",
                                         "SUB",  over100,       odd,
                                         "NEAR", "SAME"};
        if (c.longOnes) {
            MakeDirectories(dir / std::string(120, 'x'));
            WriteFile(dir / over255, "over 255");
            ASSERT_EQ(::symlink(longTarget.c_str(), (dir / "FAR").c_str()), 0);
            argv.insert(argv.end(), {over255, "FAR"});
        }
        // The names in a list, as the tape backup gives them: tar would read escapes in its arguments.
        std::string names;
        // Index 5 is FILE.DAT, the first name after the five words of the command; each name ends
        // in a NUL, as --null expects, so the newline in odd does not split it.
        for (std::size_t i = 5; i < argv.size(); ++i) names += argv[i] + '\0';
        WriteFile(out / "names", names);
        argv.resize(5);
        argv.insert(argv.end(), {"--null", "--verbatim-files-from", "-T", out / "names"});
        const test::ToolResult made = RunTool(argv, dir.path(), test::ToolErrors::InOutput);
        ASSERT_EQ(made.status, 0) << made.output;
        const Result<Read> read = ReadTape(out / "t.tar");
        ASSERT_TRUE(read) << read.Reason();
        struct Expected {
            std::string name;
            MemberKind kind;
            std::string target, data;
        };
        // tar ends a directory's name with a slash, hence "SUB/". SAME carries no data of its own,
        // only the name it links to.
        std::vector<Expected> expected = {{"FILE.DAT", MemberKind::File, "", bigData},
                                          {"SUB/", MemberKind::Directory, "", ""},
                                          {over100, MemberKind::File, "", "over a hundred"},
                                          {odd, MemberKind::File, "", "odd"},
                                          {"NEAR", MemberKind::SymbolicLink, "FILE.DAT", ""},
                                          {"SAME", MemberKind::HardLink, "FILE.DAT", ""}};
        if (c.longOnes) {
            expected.push_back({over255, MemberKind::File, "", "over 255"});
            expected.push_back({"FAR", MemberKind::SymbolicLink, longTarget, ""});
        }
        EXPECT_EQ(read->members.size(), expected.size());
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.name);
            const TapeMember* member = Find(read.Value(), e.name);
            ASSERT_NE(member, nullptr);
            EXPECT_EQ(member->kind, e.kind);
            EXPECT_EQ(member->linkTarget, e.target);
            EXPECT_EQ(read->data.at(e.name), e.data);
            EXPECT_EQ(member->uid, ::geteuid());
            EXPECT_EQ(member->gid, ::getegid());
        }
        // The ASSERT_NE in the loop has already shown that FILE.DAT is there, so the pointer can
        // be followed.
        EXPECT_EQ(Find(read.Value(), "FILE.DAT")->mode, 0640u);
        EXPECT_GT(Find(read.Value(), "FILE.DAT")->mtime, 1500000000);
    }
}

// The header's checksum made right for what it holds now.
std::string Summed(std::string h) {
    // The sum is taken with its own eight bytes counted as spaces.
    h.replace(148, 8, "        ");
    unsigned sum = 0;
    // Without the cast a byte such as 0x80 could count as negative where char is signed.
    for (const char c : h) sum += static_cast<unsigned char>(c);
    char text[8];
    std::snprintf(text, sizeof text, "%06o", sum);
    // Six octal digits and a NUL; the eighth byte stays a space. 512 bytes of 255 sum to 130560,
    // octal 377000, so six digits are enough.
    h.replace(148, 7, std::string(text, 7));
    return h;
}

// A PAX record starts with its whole length, the length's own digits included, so the loop counts
// up until the two agree. For uid and 4242 the rest is 10 bytes: 11 fails, since 2 + 10 is 12, and
// 12 holds, giving "12 uid=4242". For gid and 77 the rest is 8 and the first try, 9, holds.
std::string Pax(const std::string& key, const std::string& value) {
    std::string record = " " + key + "=" + value + "\n";
    std::size_t length = record.size() + 1;
    while (std::to_string(length).size() + record.size() != length) ++length;
    return std::to_string(length) + record;
}

// Headers no GNU tar run here makes: a device node, base-256 numbers, PAX records that put their
// path, link, size and owner over the header's, a global record, the old form of a directory.
TEST(TarReader, ReadsHeadersMadeByHand) {
    std::string baseSize = Header("BIG", '0', 0);
    // The top bit of the first byte marks a binary number, and the last two bytes give 2 * 256 + 0
    // = 512. The length 12 is passed because the literal holds zero bytes, where a plain C string
    // would end.
    baseSize.replace(124, 12, std::string("\x80\0\0\0\0\0\0\0\0\0\x02\x00", 12));  // 512 in base-256
    baseSize = Summed(baseSize);
    // The size record must win over the 0 in the header of "short"; otherwise the block with "abc"
    // would be taken for the next header.
    const std::string paxData =
        Pax("path", "RG/" + std::string(300, 'p')) + Pax("uid", "4242") + Pax("size", "3");
    const std::string global = Pax("gid", "77");
    const std::string tape = Header("pax_global", 'g', global.size()) + Padded(global) +
                             Header("RG/NULL", '3', 0) + baseSize + std::string(512, 'z') +
                             Header("x", 'x', paxData.size()) + Padded(paxData) + Header("short", '0', 0) +
                             Padded("abc") + Header("OLD/", '\0', 0) + TapeEnd;
    TempDir dir;
    WriteFile(dir / "t.tar", tape);
    const Result<Read> read = ReadTape(dir / "t.tar");
    ASSERT_TRUE(read) << read.Reason();
    // The global and extended headers are not members themselves. The gid of 77 reaches RG/NULL
    // from the global record alone.
    ASSERT_EQ(read->members.size(), 4u);
    EXPECT_EQ(read->members[0].kind, MemberKind::CharacterDevice);
    EXPECT_EQ(read->members[0].gid, 77u);
    EXPECT_EQ(read->members[1].size, 512u);
    EXPECT_EQ(read->data.at("BIG"), std::string(512, 'z'));
    EXPECT_EQ(read->members[2].name, "RG/" + std::string(300, 'p'));
    EXPECT_EQ(read->members[2].uid, 4242u);
    EXPECT_EQ(read->data.at(read->members[2].name), "abc");
    EXPECT_EQ(read->members[3].kind, MemberKind::Directory);
}

// A damaged tape is a failure that says what is wrong, never a shorter list of members.
TEST(TarReader, DamageIsAFailureWithItsReason) {
    std::string badSum = Header("FILE", '0', 0);
    // One letter higher, so the bytes sum to one more than the checksum written for "FILE".
    badSum[0] = 'G';
    // The record claims 99 bytes and has 10.
    const std::string damagedPax = "99 path=x\n";
    std::string notOctal = Header("FILE", '0', 0);
    // Summed again so that the checksum holds and the reading gets as far as the size, which is
    // the failure wanted here.
    notOctal = Summed(notOctal.replace(124, 3, "9z9"));
    // Each reason is a part of the message, looked for anywhere in it. The cut at 700 leaves 188
    // bytes of a second block, and the long name of 2000 bytes would need four blocks where one
    // follows.
    const struct {
        const char* what;
        std::string tape;
        const char* reason;
    } cases[] = {
        {"a bad checksum", Header("A", '0', 0) + badSum + TapeEnd, "checksum does not hold"},
        {"a size past the end", Header("A", '0', 4096) + Padded("short") + TapeEnd, "cut short"},
        {"a record cut short", (Header("A", '0', 0) + TapeEnd).substr(0, 700), "a record cut short"},
        {"no end block", Header("A", '0', 3) + Padded("abc"), "no end-of-archive block"},
        {"a long name too long", Header("././@LongLink", 'L', 1u << 30) + TapeEnd, "long name of"},
        {"a long name cut short", Header("././@LongLink", 'L', 2000) + Padded("abc"),
         "ends inside a long name"},
        {"a damaged extended header", Header("x", 'x', damagedPax.size()) + Padded(damagedPax) + TapeEnd,
         "damaged extended header"},
        {"a symbolic link with data", Header("L", '2', 512, "x") + std::string(512, 'h') + TapeEnd,
         "records data that such a member has not"},
        {"a number that is none", notOctal + TapeEnd, "for its size"},
        {"headers with no member", Header("././@LongLink", 'L', 4) + Padded("abc") + TapeEnd,
         "between a member's headers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "t.tar", c.tape);
        const Result<Read> read = ReadTape(dir / "t.tar");
        ASSERT_FALSE(read);
        EXPECT_NE(read.Reason().find(c.reason), std::string::npos) << read.Reason();
    }
}

// Every record read whole, as a tape drive gives it, and handed on to a caller that passes the
// archive on; the reading stops at the end block's record.
TEST(TarReader, ReadsWholeRecordsAndHandsThemOn) {
    TempDir dir;
    std::string tape = Header("A", '0', 20000) + Padded(std::string(20000, 'a')) + TapeEnd;
    // The outer remainder turns a whole record of padding into none when the tape already ends on
    // a record's edge.
    tape += std::string((TarRecordSize - tape.size() % TarRecordSize) % TarRecordSize, '\0');
    WriteFile(dir / "t.tar", tape + std::string(TarRecordSize, 'j'));  // what follows the archive
    const int fd = ::open((dir / "t.tar").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string passed;
    std::vector<std::size_t> records;
    TarReader reader(fd);
    // Set before the first Next, so that the first record is handed on too.
    reader.OnRecord([&](std::string_view record) {
        passed.append(record.data(), record.size());
        records.push_back(record.size());
    });
    TapeMember member;
    std::size_t members = 0;
    // No NextPiece here: Next has to pass over the 20000 bytes itself, and their records must
    // still reach the callback.
    for (Result<bool> next = reader.Next(member); next && next.Value(); next = reader.Next(member)) ++members;
    ::close(fd);
    EXPECT_EQ(members, 1u);
    // The record of 'j' must not show up: reading on past the end block's record would add it to
    // passed.
    EXPECT_EQ(passed, tape);
    EXPECT_EQ(records, std::vector<std::size_t>(tape.size() / TarRecordSize, TarRecordSize));
}

}  // namespace
}  // namespace keepsafe
