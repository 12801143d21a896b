/*
 * Checks which links on a tape are refused, and which names stay inside the tree. No tape file is
 * written: each row's members are added to a TapeShape, which WhyLinksLeadOff judges against a
 * real temporary tree. The rows differ in whether a path passes through links of the tape, links
 * of the tree, or plain directories.
 */
#include "tape/tape_links.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::MakeDirectories;
using test::TempDir;
using test::WriteFile;

constexpr MemberKind d = MemberKind::Directory, l = MemberKind::SymbolicLink, h = MemberKind::HardLink;

// name is the path on the tape. target is the link's text for a symbolic link, the linked member's
// tape name for a hard link, and empty for a directory.
struct Member {
    MemberKind kind;
    std::string name, target;
};

// The tree restored into holds RG with a file, a directory, a link to "." and a link to the file;
// each tape holds RG/REAL.TXT and the members of its row. A refusal names the member, and a tape
// whose links all stay inside, resolved as the kernel will, passes.
TEST(TapeLinks, EveryLinkIsJudgedThroughTheLinksOfTheTapeAndOfTheTree) {
    // refusal is searched for inside the message, so a row may give the whole text or only the
    // part that matters to it.
    struct Case {
        const char* what;
        std::vector<Member> members;
        const char* refusal;  // "" when the tape passes
    };
    // In the first row HERE is RG itself, so HERE/../.. goes from RG to the top and then above it,
    // though read as plain text it would stop at the top. In contrast, ../../REAL.TXT in RG/A/B
    // climbs only to RG and passes.
    const Case cases[] = {
        {"a link to its own directory, and one up through it",
         {{l, "RG/HERE", "."}, {l, "RG/OUT", "HERE/../.."}},
         "a symbolic link leading off the tree, \"RG/OUT\" -> \"HERE/../..\""},
        {"up through a link of the tree", {{l, "RG/OUT", "DOT/../.."}}, "\"RG/OUT\" -> \"DOT/../..\""},
        {"a link standing in a directory reached through a link",
         {{l, "RG/HERE", "."}, {l, "RG/HERE/UP", "../x"}},
         "\"RG/HERE/UP\" -> \"../x\""},
        {"up from a name that is nothing yet", {{l, "RG/BACK", "LATER/../REAL.TXT"}}, "\"RG/BACK\""},
        {"up from a file", {{l, "RG/BACK", "FILE.DAT/../REAL.TXT"}}, "\"RG/BACK\""},
        {"up above the top", {{l, "TOP", ".."}}, "\"TOP\" -> \"..\""},
        {"absolute", {{l, "RG/ETC", "/etc"}}, "\"RG/ETC\" -> \"/etc\""},
        {"a link where the tree has a directory", {{l, "RG/SUB", "."}}, "where the tree has a directory"},
        {"a link where the tree has a file", {{l, "RG/FILE.DAT", "REAL.TXT"}}, "where the tree has a file"},
        {"a hard link to a link of the tape",
         {{l, "RG/SUB/NEAR", "../REAL.TXT"}, {h, "RG/FAR", "RG/SUB/NEAR"}},
         "a hard link to a symbolic link, \"RG/FAR\" to \"RG/SUB/NEAR\""},
        {"a hard link to a link of the tree", {{h, "RG/FAR", "RG/TOFILE"}}, "a hard link to a symbolic link"},
        {"up from a directory of the tape", {{d, "RG/NEW", ""}, {l, "RG/BACK", "NEW/../REAL.TXT"}}, ""},
        {"up from a directory of the tree", {{l, "RG/BACK", "SUB/../REAL.TXT"}}, ""},
        {"up from the directory a name passes through", {{l, "RG/A/B/L", "../../REAL.TXT"}}, ""},
        {"down through links", {{l, "RG/HERE", "."}, {l, "RG/DEEP", "HERE/DOT/SUB/F"}}, ""},
        {"a link over a link of the tree", {{l, "RG/TOFILE", "SUB"}}, ""},
        {"a hard link to a file", {{h, "RG/SAME", "RG/REAL.TXT"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a fresh tree, so nothing carries over from the row before.
        TempDir tree;
        MakeDirectories(tree / "RG/SUB");
        WriteFile(tree / "RG/FILE.DAT", "a file");
        // Links resolve from the directory they stand in: DOT leads back to RG, and TOFILE to
        // RG/FILE.DAT. Rows that pass through them mean nothing without them, hence ASSERT.
        ASSERT_EQ(::symlink(".", (tree / "RG/DOT").c_str()), 0);
        ASSERT_EQ(::symlink("FILE.DAT", (tree / "RG/TOFILE").c_str()), 0);
        TapeShape shape;
        AddToShape(shape, MemberKind::File, "RG/REAL.TXT", "");
        // Members are added in the order of the row, as they would stand on a tape.
        for (const Member& m : c.members) AddToShape(shape, m.kind, m.name, m.target);
        const std::optional<std::string> refused = WhyLinksLeadOff(shape, HostPath(tree.path()));
        // A passing row needs its own check, because an empty string is found in any message and
        // the search below would accept every refusal.
        if (*c.refusal == '\0')
            EXPECT_EQ(refused, std::nullopt);
        else
            EXPECT_NE(refused.value_or("").find(c.refusal), std::string::npos) << refused.value_or("");
    }
}

TEST(TapeLinks, NamesStayInsideWithoutGoingUp) {
    // Empty components and "." drop out, which leaves three names.
    EXPECT_EQ(NameComponents("./RG//MSGS/./A.MSG"), (std::vector<std::string>{"RG", "MSGS", "A.MSG"}));
    EXPECT_TRUE(NameStaysInside("RG/MSGS/A.MSG"));
    // "..A" only begins with two dots; it is an ordinary name and does not go up.
    EXPECT_TRUE(NameStaysInside("RG/..A/B"));
    // Down one level and up two, which ends above the top.
    EXPECT_FALSE(NameStaysInside("RG/../../A"));
    EXPECT_FALSE(NameStaysInside("/etc/passwd"));
    EXPECT_FALSE(NameStaysInside(""));
}

}  // namespace
}  // namespace keepsafe
