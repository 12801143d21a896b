#include "tape/tape_verdict.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "tape/tape_compare.h"
#include "tape/tape_device.h"
#include "tape/tape_listing.h"

namespace keepsafe {
namespace {

// Each member alone: what no BBS tree holds and names that lead off it are refused with a typed
// problem in the words the refusal gives; files, directories and links go on to the links' verdict.
TEST(TapeVerdict, EachMemberIsJudgedAlone) {
    using K = MemberKind;
    using P = TapeProblemKind;
    const struct {
        MemberKind kind;
        std::string name, target;
        bool refused;
        TapeProblemKind problem;
        std::string words;
    } cases[] = {
        {K::File, "RG/USERS.DAT", "", false, P::DeviceNode, ""},
        {K::File, "./RG/SHELL", "", false, P::DeviceNode, ""},
        {K::Directory, "RG/", "", false, P::DeviceNode, ""},
        {K::SymbolicLink, "RG/FAR", "/etc", false, P::DeviceNode, ""},  // judged with the whole tape
        {K::HardLink, "RG/SAME", "RG/USERS.DAT", false, P::DeviceNode, ""},
        {K::CharacterDevice, "RG/NULL", "", true, P::DeviceNode, "it holds a device node, \"RG/NULL\""},
        {K::BlockDevice, "./DISK", "", true, P::DeviceNode, "it holds a device node, \"DISK\""},
        {K::Fifo, "PIPE", "", true, P::Fifo, "it holds a FIFO, \"PIPE\""},
        {K::Socket, "SOCK", "", true, P::Socket, "it holds a socket, \"SOCK\""},
        {K::Other, "LABEL", "", true, P::NoFileDirectoryOrLink,
         "it holds \"LABEL\", which is no file, directory or link"},
        {K::File, "/etc/passwd", "", true, P::NameLeadingOff,
         "it holds names leading off the tree (tar: Removing leading `/' from member names)"},
        {K::File, "RG/../../ESC", "", true, P::NameLeadingOff,
         "it holds names leading off the tree (tar: Removing leading `RG/../../' from member names)"},
        {K::HardLink, "HARD", "../../etc/passwd", true, P::NameLeadingOff,
         "it holds names leading off the tree (tar: Removing leading `../../' from hard link targets)"},
        {K::HardLink, "EMPTY", "", true, P::HardLinkLeadingOff,
         "it holds a hard link leading off the tree, \"EMPTY\" to \"\""},
        {K::File, "", "", true, P::NameLeadingOff, "it holds a name leading off the tree, \"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TapeMember member;
        member.kind = c.kind;
        member.name = c.name;
        member.linkTarget = c.target;
        member.mode = 06755;  // the bits refuse nothing: the extraction takes them away
        TapeShape shape;
        const std::optional<TapeProblem> problem = JudgeMember(member, shape);
        ASSERT_EQ(problem.has_value(), c.refused);
        if (problem) {
            EXPECT_EQ(problem->kind, c.problem);
            EXPECT_EQ(problem->words, c.words);
        }
    }
}

TEST(TapeVerdict, TarCutsWhatLeadsOffFromTheFrontOfAName) {
    for (const auto& [name, prefix] : std::vector<std::pair<std::string, std::string>>{{"RG/A", ""},
                                                                                       {"/abs", "/"},
                                                                                       {"//abs", "//"},
                                                                                       {"..", ".."},
                                                                                       {"a/..", "a/.."},
                                                                                       {"x//../y", "x//../"},
                                                                                       {"RG/..A/B", ""},
                                                                                       {"./../x", "./../"}}) {
        EXPECT_EQ(TarsCutPrefix(name), prefix) << name;
    }
}

// The names in tar --compare's messages (--quoting-style=escape, C locale) as tar itself wrote them
// for these names, and a message read into its name and its difference.
TEST(TapeCompare, NamesAreMatchedAsTarEscapesThem) {
    for (const auto& [name, escaped] :
         std::vector<std::pair<std::string, std::string>>{{"a\\b", "a\\\\b"},
                                                          {"c\x01", "c\\001"},
                                                          {"h\xc3\xa9", "h\\303\\251"},
                                                          {"n\nl", "n\\nl"},
                                                          {"f:x", "f\\:x"},
                                                          {"q\"?'t", "q\"?'t"},
                                                          {"t\tx", "t\\tx"},
                                                          {"sp ace", "sp ace"}}) {
        EXPECT_EQ(TarEscapedName(name), escaped) << name;
    }
    TapeDifference difference;
    ASSERT_TRUE(ReadDifference("tar: RG/f\\:x: Warning: Cannot stat: No such file or directory", difference));
    EXPECT_EQ(difference.escapedName, "RG/f\\:x");
    EXPECT_EQ(difference.what, "Warning: Cannot stat: No such file or directory");
    ASSERT_TRUE(ReadDifference("RG/CALLERS.LOG: Size differs", difference));
    EXPECT_EQ(difference.what, "Size differs");
    EXPECT_FALSE(ReadDifference("tar: Exiting with failure status due to previous errors", difference));
}

// A tape file that is not there says so; a tape whose header is damaged cannot be read.
TEST(TapeListing, AMissingOrDamagedTapeIsNamed) {
    test::TempDir dir;
    const std::string none = dir / "none.tar";
    EXPECT_EQ(ListTape(HostPath(none), HostPath(dir.path())).refused,
              "there is no tape file \"" + none + "\" (No such file or directory)");
    test::WriteFile(dir / "bad.tar", std::string(512, 'x') + std::string(1024, '\0'));
    const std::string refused =
        ListTape(HostPath(dir / "bad.tar"), HostPath(dir.path())).refused.value_or("");
    EXPECT_EQ(refused.rfind("it is damaged at byte 0 (", 0), 0u) << refused;
}

// A tape file is written under its temporary and renamed over itself only once it reads back: the
// temporary is never the tape itself, or a failed tape would destroy the last one.
TEST(TapeDevice, ATapesTemporaryIsNeverTheTapeItself) {
    const struct {
        const char* tape;
        const char* temporary;
    } cases[] = {
        {"/srv/NIGHT.TAR", "/srv/NIGHT.TA$"}, {"/srv/NIGHT.TA$", "/srv/NIGHT.TA$$"}, {"/srv/$", "/srv/$$"}};
    for (const auto& c : cases) {
        EXPECT_EQ(TemporaryTape(HostPath(c.tape)).Str(), c.temporary) << c.tape;
        EXPECT_NE(TemporaryTape(HostPath(c.tape)).Str(), c.tape) << c.tape;
    }
}

}  // namespace
}  // namespace keepsafe
