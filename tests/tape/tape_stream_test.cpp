#include "tape/tape_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/tar_blocks.h"
#include "support/test_support.h"
#include "tape/tape_feed.h"

namespace keepsafe {
namespace {

using test::Header;
using test::MakeDirectories;
using test::Padded;
using test::TapeEnd;
using test::TempDir;
using test::WriteFile;

std::string File(const std::string& name, const std::string& data) {
    return Header(name, '0', data.size()) + Padded(data);
}

struct Streamed {
    TapeReadEnd end;
    std::string handed;  // every byte handed on
};

Streamed Stream(const std::string& tape, const HostPath& tree, const std::vector<HostPath>& configured = {}) {
    TempDir dir;
    WriteFile(dir / "tape.tar", tape);
    const int fd = ::open((dir / "tape.tar").c_str(), O_RDONLY | O_CLOEXEC);
    TapeJudge judge(tree, configured);
    Streamed streamed;
    streamed.end = ReadJudged(fd, judge, [&streamed](std::string_view record) {
        streamed.handed.append(record);
        return true;
    });
    ::close(fd);
    return streamed;
}

// The tree RG with a link DOORS planted to a directory outside it, and MSGS a link the sysop
// configured. Each tape starts with a file big enough to fill three records, so that what a member
// refused stops is seen in what was handed on.
TEST(TapeStream, EachMemberIsJudgedBeforeItsRecordIsHandedOn) {
    TempDir tree, elsewhere;
    MakeDirectories(tree / "RG");
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), (tree / "RG/DOORS").c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), (tree / "RG/MSGS").c_str()), 0);
    const std::vector<HostPath> configured{HostPath(tree / "RG/MSGS")};
    const std::string big = File("RG/BIG.DAT", std::string(3 * TarRecordSize, 'b'));
    const struct {
        const char* what;
        std::string after;    // the members after RG/BIG.DAT
        std::string refusal;  // "" when the tape passes
    } cases[] = {
        {"a file", File("RG/USERS.DAT", "users"), ""},
        {"a file through the sysop's link", File("RG/MSGS/GENERAL.MSG", "msg"), ""},
        {"a file through a planted link", File("RG/DOORS/DOOR.EXE", "MZ"),
         "it holds \"RG/DOORS/DOOR.EXE\", whose way passes the symbolic link \"RG/DOORS\" standing in the "
         "tree"},
        {"a directory on a planted link", Header("RG/DOORS/", '5', 0), "the symbolic link \"RG/DOORS\""},
        {"a hard link through a planted link", Header("RG/H", '1', 0, "RG/DOORS/X"), "\"RG/DOORS\""},
        {"a device", Header("RG/NULL", '3', 0), "it holds a device node, \"RG/NULL\""},
        {"a link off the tree", Header("RG/ETC", '2', 0, "/etc"), "leading off the tree"},
        {"a link where the tape made a directory", File("RG/SUB/A", "a") + Header("RG/SUB", '2', 0, "."),
         "where the tape made a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tape = big + c.after + TapeEnd;
        const Streamed streamed = Stream(tape, HostPath(tree.path()), configured);
        const std::string refused = streamed.end.refused.value_or("");
        EXPECT_NE(refused.find(c.refusal), std::string::npos) << refused;
        if (c.refusal.empty()) {
            EXPECT_EQ(streamed.end.refused, std::nullopt);
            EXPECT_TRUE(streamed.handed == tape);  // all of it, as it is on the tape
        } else {
            // Handed on: whole records before the one holding the refused member's header.
            EXPECT_LE(streamed.handed.size(), big.size() - big.size() % TarRecordSize);
            EXPECT_EQ(streamed.handed, tape.substr(0, streamed.handed.size()));
        }
    }
    EXPECT_TRUE(test::DirectoryNames(elsewhere.path()).empty());
}

// A directory at the tape's top of the destination's own name would nest the tree in itself; a
// file of that name at the top does not.
TEST(TapeStream, ATapeThatWouldNestInTheDestinationIsRefused) {
    TempDir top;
    MakeDirectories(top / "RG");
    const HostPath tree(top / "RG");
    const Streamed nested = Stream(Header("BACKUP/", '5', 0) + File("rg/MAIN.DAT", "x") + TapeEnd, tree);
    EXPECT_EQ(nested.end.problem, TapeProblemKind::NestsTheTree);
    const std::string refused = nested.end.refused.value_or("");
    EXPECT_NE(refused.find("it would land in RG\\rg"), std::string::npos) << refused;
    EXPECT_EQ(Stream(File("RG", "a file") + TapeEnd, tree).end.refused, std::nullopt);
}

// What tells a tape file from one put in its place: the same file unchanged is the same; a file
// renamed over it, or one rewritten to another size, is not.
TEST(TapeFeed, ATapeFileReplacedBetweenTheReadingsIsNotTheSame) {
    TempDir dir;
    const std::string tape = dir / "tape.tar";
    WriteFile(tape, File("RG/A", "a") + TapeEnd);
    struct stat st {};
    ASSERT_EQ(::stat(tape.c_str(), &st), 0);
    const TapeIdentity first = TapeIdentityOf(st);
    ASSERT_EQ(::stat(tape.c_str(), &st), 0);
    EXPECT_TRUE(TapeIdentityOf(st) == first);
    WriteFile(dir / "other.tar", File("RG/A", "b") + TapeEnd);
    ASSERT_EQ(::rename((dir / "other.tar").c_str(), tape.c_str()), 0);
    ASSERT_EQ(::stat(tape.c_str(), &st), 0);
    EXPECT_FALSE(TapeIdentityOf(st) == first);
    const TapeIdentity renamed = TapeIdentityOf(st);
    WriteFile(tape, File("RG/A", "longer") + File("RG/B", "b") + TapeEnd);
    ASSERT_EQ(::stat(tape.c_str(), &st), 0);
    EXPECT_FALSE(TapeIdentityOf(st) == renamed);
}

// The restore's one reading hands tar the very bytes of the tape file, once it is judged.
TEST(TapeFeed, TarIsFedTheTapeAsItIsRead) {
    TempDir dir;
    MakeDirectories(dir / "DEST");
    const std::string tape = File("RG/A", std::string(50000, 'a')) + File("RG/B", "b") + TapeEnd;
    WriteFile(dir / "tape.tar", tape);
    std::string fed;
    const TapeRestoreEnd end =
        RestoreFromTape({HostPath(dir / "tape.tar"), HostPath(dir / "DEST"), {}}, [&fed](int fd) {
            char buffer[4096];
            for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) fed.append(buffer, got);
        });
    EXPECT_FALSE(end.refusal.has_value()) << (end.refusal ? end.refusal->reason : "");
    EXPECT_EQ(fed, tape);
}

}  // namespace
}  // namespace keepsafe
