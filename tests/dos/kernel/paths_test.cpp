/*
 * Checks, against real directories made under a TempDir, how DOS and Linux path text becomes a
 * host path: splitting it, mapping drive letters, matching names without regard to case and
 * following links. The DrivePaths tests build a tree, construct the object from a map string and a
 * start directory, and compare what it answers with host paths. ChangeDirectory alters the object,
 * so the order of statements matters in the tests that call it. Apart from malformed map entries,
 * failures are compared by their full DosFailure text, so rewording a message breaks tests here.
 */
#include "dos/kernel/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "dos/kernel/dos_failure.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::MakeDirectories;
using test::TempDir;

// Only ASCII a to z change, by the 32 between the cases ('c' 99 becomes 'C' 67); other bytes pass
// through, whatever the locale.
std::string UpperCased(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    }
    return text;
}

// The physical spelling of an existing directory, so the expectations hold wherever the
// temporary directory lives.
std::string Physical(const std::string& path) {
    char buffer[PATH_MAX];
    // realpath needs the whole path to exist, so callers make the directory first. The throw keeps
    // a test from comparing against an unfilled buffer.
    if (::realpath(path.c_str(), buffer) == nullptr)
        throw std::runtime_error("realpath failed: " + path);
    return buffer;
}

// The target is stored as written and not checked, so it may be relative to the link's own
// directory or, as with "dangling" below, name nothing.
void MakeLink(const std::string& target, const std::string& link) {
    if (::symlink(target.c_str(), link.c_str()) != 0)
        throw std::runtime_error("symlink failed: " + link);
}

// Turns both outcomes into text, so a path that resolves by mistake shows in the EXPECT_EQ output
// where it went. Exceptions other than DosFailure pass through to the test.
std::string FailureOf(const DrivePaths& paths, const std::string& path) {
    try {
        return "resolved to " + paths.Resolve(path).Str();
    } catch (const DosFailure& failure) {
        return failure.what();
    }
}

TEST(SplitDosPath, TellsWhereAPathStarts) {
    DosPathParts linux = SplitDosPath("/srv/bbs//msgs/");
    EXPECT_EQ(linux.start, DosPathParts::Start::LinuxRoot);
    // Doubled and trailing slashes yield no empty components.
    EXPECT_EQ(linux.components, (std::vector<std::string>{"srv", "bbs", "msgs"}));
    DosPathParts rooted = SplitDosPath("\\*.*");
    EXPECT_EQ(rooted.start, DosPathParts::Start::DriveRoot);
    // Letter 0 means the path names no drive.
    EXPECT_EQ(rooted.driveLetter, 0);
    DosPathParts drive = SplitDosPath("c:\\RG/MSGS");
    EXPECT_EQ(drive.start, DosPathParts::Start::DriveRoot);
    EXPECT_EQ(drive.driveLetter, 'C');
    EXPECT_EQ(drive.components, (std::vector<std::string>{"RG", "MSGS"}));
    // Without a separator after the colon the path is relative to C's current directory, not to
    // its root.
    DosPathParts driveCurrent = SplitDosPath("C:RG");
    EXPECT_EQ(driveCurrent.start, DosPathParts::Start::DriveCurrent);
    EXPECT_EQ(driveCurrent.driveLetter, 'C');
    EXPECT_EQ(SplitDosPath("RG\\MSGS").start, DosPathParts::Start::DriveCurrent);
}

TEST(DrivePaths, AnUpperCasedLinuxPathFindsItsDirectory) {
    TempDir dir;
    MakeDirectories(dir / "backup/bbs");
    DrivePaths paths("", dir.path());
    // The command line arrives upper-cased: "/TMP/.../BACKUP/BBS/" must still find the directory.
    EXPECT_EQ(paths.Resolve(dir.path() + "/BACKUP/BBS/").Str(), dir / "backup/bbs");
    // MAIN.KSA does not exist, so it keeps its spelling while the directories above it take theirs
    // from the disk.
    EXPECT_EQ(paths.Resolve(dir.path() + "/BACKUP/BBS/MAIN.KSA").Str(), dir / "backup/bbs/MAIN.KSA");
    // Without lower-case letters in the temporary path, this would only repeat the first
    // expectation.
    if (UpperCased(dir.path()) != dir.path()) {
        // The whole path upper-cased, temporary directory included.
        EXPECT_EQ(paths.Resolve(UpperCased(dir / "backup/bbs")).Str(), dir / "backup/bbs");
    }
}

TEST(DrivePaths, TheExactNameWinsOverACaseVariant) {
    TempDir dir;
    // The two directories can differ only on a case-sensitive file system, which this test needs
    // for its temporary directory.
    MakeDirectories(dir / "msgs");
    MakeDirectories(dir / "MSGS");
    DrivePaths paths("", dir.path());
    EXPECT_EQ(paths.Resolve("msgs").Str(), dir / "msgs");
    EXPECT_EQ(paths.Resolve("MSGS").Str(), dir / "MSGS");
    EXPECT_EQ(paths.Resolve("Msgs").Str(), dir / "MSGS");  // no exact match: the first in byte order
    // Asks for the same tie-break directly: 'M' is 77 and 'm' 109, so "MSGS" sorts first and comes
    // back as the disk spells it.
    EXPECT_EQ(MatchName(HostPath(dir.path()), "mSGS"), "MSGS");
}

TEST(DrivePaths, ANewNameKeepsItsSpelling) {
    TempDir dir;
    MakeDirectories(dir / "rg");
    DrivePaths paths("", dir.path());
    EXPECT_EQ(paths.Resolve("RG\\New.Ksa").Str(), dir / "rg/New.Ksa");
    EXPECT_EQ(paths.Resolve("elevel.dat").Str(), dir / "elevel.dat");
    // Nothing below a missing directory can be matched, so the rest keeps its case, and Resolve
    // does not fail over it.
    EXPECT_EQ(paths.Resolve("NoDir\\Sub\\F.TXT").Str(), dir / "NoDir/Sub/F.TXT");
}

TEST(DrivePaths, DriveLettersComeFromTheDriveMap) {
    TempDir dir;
    MakeDirectories(dir / "c/rg/msgs");
    MakeDirectories(dir / "d/arc");
    // The map takes a lower-case letter and a root with or without a trailing slash. C becomes the
    // current drive because the start directory c/rg lies under its root.
    DrivePaths paths("C=" + dir.path() + "/c/,d=" + dir.path() + "/d", dir / "c/rg");
    EXPECT_EQ(paths.CurrentDriveLetter(), 'C');
    EXPECT_EQ(paths.CurrentDriveRoot().Str(), dir / "c");
    EXPECT_EQ(paths.Resolve("C:\\RG\\MSGS").Str(), dir / "c/rg/msgs");
    EXPECT_EQ(paths.Resolve("c:/rg/msgs").Str(), dir / "c/rg/msgs");
    EXPECT_EQ(paths.Resolve("C:MSGS").Str(), dir / "c/rg/msgs");  // relative to C's current directory
    EXPECT_EQ(paths.Resolve("MSGS\\X.DAT").Str(), dir / "c/rg/msgs/X.DAT");
    EXPECT_EQ(paths.Resolve("\\*.*").Str(), dir / "c/*.*");  // rooted at the current drive
    EXPECT_EQ(paths.Resolve("D:\\ARC\\MAIN.KSA").Str(), dir / "d/arc/MAIN.KSA");
    // A bare "D:" is D's current directory, still its root because nothing has changed it.
    EXPECT_EQ(paths.Resolve("D:").Str(), dir / "d");
    EXPECT_EQ(FailureOf(paths, "Q:\\X"),
              "Invalid drive specification: Q:\\X (drive Q: is not mapped in KEEPSAFE_DRIVES)");
}

TEST(DrivePaths, OutsideEveryMappedDriveIsTheHostDrive) {
    TempDir dir;
    MakeDirectories(dir / "bbs");
    DrivePaths paths("", dir / "bbs");
    // With no drive holding the start directory, the letter is 0 and a leading backslash means the
    // Linux root.
    EXPECT_EQ(paths.CurrentDriveLetter(), 0);
    EXPECT_EQ(paths.CurrentDriveRoot().Str(), "/");
    EXPECT_EQ(paths.Resolve("\\*.*").Str(), "/*.*");
    EXPECT_EQ(FailureOf(paths, "C:\\RG"),
              "Invalid drive specification: C:\\RG (drive C: is not mapped in KEEPSAFE_DRIVES)");
}

TEST(DrivePaths, DotDotNeverClimbsAboveTheRootOfTheDrive) {
    TempDir dir;
    MakeDirectories(dir / "c/rg");
    DrivePaths paths("C=" + dir.path() + "/c", dir / "c/rg");
    EXPECT_EQ(paths.Resolve("..").Str(), dir / "c");
    // From c/rg the first ".." reaches c, the other two stay there, and X is appended: c/X.
    EXPECT_EQ(paths.Resolve("..\\..\\..\\X").Str(), dir / "c/X");
    EXPECT_EQ(paths.Resolve("C:\\..\\RG\\.\\A").Str(), dir / "c/rg/A");
}

TEST(DrivePaths, ChangeDirectoryOnAnotherDriveLeavesTheCurrentDrive) {
    TempDir dir;
    MakeDirectories(dir / "c/rg/msgs");
    MakeDirectories(dir / "d/arc/old");
    DrivePaths paths("C=" + dir.path() + "/c,D=" + dir.path() + "/d", dir / "c/rg");

    // Drives keep separate current directories: this moves D's, which "D:X.KSA" then uses, while
    // the current drive and the host directory stay with C.
    paths.ChangeDirectory("D:\\ARC");
    EXPECT_EQ(paths.CurrentHostDirectory().Str(), dir / "c/rg");
    EXPECT_EQ(paths.CurrentDriveLetter(), 'C');
    EXPECT_EQ(paths.Resolve("D:X.KSA").Str(), dir / "d/arc/X.KSA");

    paths.ChangeDirectory(dir.path() + "/D/ARC/OLD");  // a Linux path into D's tree
    EXPECT_EQ(paths.CurrentHostDirectory().Str(), dir / "c/rg");
    EXPECT_EQ(paths.Resolve("D:X.KSA").Str(), dir / "d/arc/old/X.KSA");

    // C is the current drive, so this time the host directory moves along.
    paths.ChangeDirectory("C:\\RG\\MSGS");
    EXPECT_EQ(paths.CurrentHostDirectory().Str(), dir / "c/rg/msgs");
    paths.ChangeDirectory("\\");
    EXPECT_EQ(paths.CurrentHostDirectory().Str(), dir / "c");
}

TEST(DrivePaths, ChangeDirectoryFailsLikeDos) {
    TempDir dir;
    MakeDirectories(dir / "c/rg");
    test::WriteFile(dir / "c/rg/RENEGADE.DAT", "x");
    DrivePaths paths("C=" + dir.path() + "/c", dir / "c/rg");
    struct FailureCase {
        std::string path, message;
    };
    const FailureCase cases[] = {
        {"C:\\RG\\MSGS", "Path not found: C:\\RG\\MSGS (No such file or directory)"},
        {"C:\\RG\\RENEGADE.DAT", "Path not found: C:\\RG\\RENEGADE.DAT (Not a directory)"},
        // A directory named with a trailing backslash is refused, as DOS refuses it.
        {"C:\\RG\\", "Path not found: C:\\RG\\ (a directory is named with a trailing backslash)"},
        {"X:\\RG", "Invalid drive specification: X:\\RG (drive X: is not mapped in KEEPSAFE_DRIVES)"},
        // An empty entry of KEEPSAFE.CFG must not leave the backup in the directory it was in.
        {"", "Path not found:  (no directory is named)"},
    };
    for (const FailureCase& c : cases) {
        try {
            paths.ChangeDirectory(c.path);
            ADD_FAILURE() << c.path << " was accepted";
        } catch (const DosFailure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.message);
        }
        // All rows share one object, so a refused change must leave the directory alone, or later
        // rows would start from the wrong place.
        EXPECT_EQ(paths.CurrentHostDirectory().Str(), dir / "c/rg");
    }
    paths.ChangeDirectory("C:\\");  // the root itself keeps its backslash
    EXPECT_EQ(paths.CurrentHostDirectory().Str(), dir / "c");
}

TEST(ParseDriveMap, RefusesAMalformedEntry) {
    // In turn: a colon in place of the equals sign, a root that is not absolute, a digit for a
    // letter, and no root at all.
    for (const char* map : {"C:/srv", "C=relative", "1=/x", "C"}) {
        EXPECT_THROW(ParseDriveMap(map), DosFailure) << map;
    }
    // The empty entry between the commas is skipped, 'c' is stored as 'C', and the later root for
    // the same letter replaces the earlier one, leaving a single drive.
    std::vector<Drive> drives = ParseDriveMap("c=/srv/dos/,,C=/srv/other");
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].letter, 'C');
    EXPECT_EQ(drives[0].root, "/srv/other");
}

TEST(CanonicalHostPath, TakesOutLinksAndDotDotOfTheExistingPart) {
    TempDir dir;
    MakeDirectories(dir / "d/arc");
    MakeLink(dir / "d", dir / "d-link");
    MakeLink("d/arc", dir / "arc-link");  // a relative link
    // Expectations start from the physical path, since the temporary directory may itself be
    // reached through a link.
    const std::string d = Physical(dir / "d");
    struct Case {
        std::string path, canonical;
    };
    // For "arc-link/../X" the link leads to d/arc, whose parent is d, giving d/X; dropping
    // "arc-link/.." as text would give X beside d instead.
    const Case cases[] = {
        {dir / "d-link/arc", d + "/arc"},
        {dir / "d-link/arc/", d + "/arc"},
        {dir / "arc-link", d + "/arc"},
        {dir / "d/../d-link/./arc", d + "/arc"},
        // What does not exist is appended as written, its "." and ".." taken lexically.
        {dir / "d-link/NEW/MAIN.KSA", d + "/NEW/MAIN.KSA"},
        {dir / "d-link/new/../arc", d + "/arc"},
        {dir / "arc-link/../X", d + "/X"},  // ".." of the physical directory, not of the link
        {"/", "/"},
    };
    for (const Case& c : cases) EXPECT_EQ(CanonicalHostPath(c.path), c.canonical) << c.path;
}

TEST(DrivePaths, ARootThroughALinkOrDotDotHoldsThePhysicalStartDirectory) {
    TempDir dir;
    MakeDirectories(dir / "srv/bbs/RG/MSGS");
    MakeDirectories(dir / "srv/other");
    MakeLink(dir / "srv/bbs", dir / "srv/bbs-link");
    MakeLink("bbs", dir / "srv/bbs-rel");
    const std::string bbs = Physical(dir / "srv/bbs");
    struct Case {
        std::string root, start;
    };
    // Every row names the same bbs directory in two spellings. Comparing the texts alone would put
    // the start outside C's root and make the host drive current.
    const Case cases[] = {
        {"srv/bbs-link", "srv/bbs/RG"},  // the start directory as getcwd gives it: physical
        {"srv/bbs-rel/", "srv/bbs/RG"},
        {"srv/other/../bbs", "srv/bbs/RG"},
        {"srv/./bbs-link/RG/..", "srv/bbs/RG"},
        {"srv/bbs", "srv/bbs-link/RG"},
        {"srv/bbs-link", "srv/other/../bbs-link/RG/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("C=" + c.root + " started in " + c.start);
        DrivePaths paths("C=" + (dir / c.root), dir / c.start);
        EXPECT_EQ(paths.CurrentDriveLetter(), 'C');
        EXPECT_EQ(paths.CurrentDriveRoot().Str(), bbs);
        EXPECT_EQ(paths.CurrentHostDirectory().Str(), bbs + "/RG");
        EXPECT_EQ(paths.Resolve("..\\..\\X").Str(), bbs + "/X");  // ".." stops at the drive's root
        // Changing C's directory moves the directory programs run in.
        paths.ChangeDirectory("C:\\RG\\MSGS");
        EXPECT_EQ(paths.CurrentHostDirectory().Str(), bbs + "/RG/MSGS");
        paths.ChangeDirectory("C:\\");
        EXPECT_EQ(paths.CurrentHostDirectory().Str(), bbs);
    }
}

TEST(DrivePaths, ATrailingBlankIsPartOfTheRoot) {
    TempDir dir;
    // Two directories differing only in the blank: trimming the map entry would quietly map C to
    // the wrong one.
    MakeDirectories(dir / "bbs /RG");
    MakeDirectories(dir / "bbs/RG");
    const std::string blank = Physical(dir / "bbs ");
    struct Case {
        std::string start;
        char drive;
        std::string current;
    };
    const Case cases[] = {
        {"bbs /RG", 'C', blank + "/RG"},
        {"bbs/RG", 0, Physical(dir / "bbs/RG")},  // "bbs" is not "bbs ": the host drive
    };
    for (const Case& c : cases) {
        DrivePaths paths("C=" + (dir / "bbs "), dir / c.start);
        EXPECT_EQ(paths.CurrentDriveLetter(), c.drive) << c.start;
        EXPECT_EQ(paths.CurrentHostDirectory().Str(), c.current) << c.start;
        // C is mapped in both rows, so its paths resolve even when the host drive is current.
        EXPECT_EQ(paths.Resolve("C:\\RG").Str(), blank + "/RG") << c.start;
    }
}

TEST(DrivePaths, ARootThatIsNoDirectoryIsRefusedNamingItsEntry) {
    TempDir dir;
    MakeDirectories(dir / "bbs/RG");
    test::WriteFile(dir / "RENEGADE.DAT", "x");
    MakeLink(dir / "nowhere", dir / "dangling");
    // Doubles as map text and as the start of the expected message, because the message quotes the
    // entry as written.
    const std::string missing = "C=" + (dir / "missing");
    struct Case {
        std::string map, message;
    };
    const Case cases[] = {
        {missing, missing + " (No such file or directory)"},
        {"c=" + (dir / "RENEGADE.DAT"), "c=" + (dir / "RENEGADE.DAT") + " (Not a directory)"},
        {"C=" + (dir / "RENEGADE.DAT/"), "C=" + (dir / "RENEGADE.DAT/") + " (Not a directory)"},
        {"C=" + (dir / "RENEGADE.DAT/sub"), "C=" + (dir / "RENEGADE.DAT/sub") + " (Not a directory)"},
        {"C=" + (dir / "dangling"), "C=" + (dir / "dangling") + " (No such file or directory)"},
        // The blank belongs to the root: "bbs " does not exist.
        {"C=" + (dir / "bbs "), "C=" + (dir / "bbs ") + " (No such file or directory)"},
        // The good entry before it does not save the bad one.
        {"C=" + (dir / "bbs,") + missing, missing + " (No such file or directory)"},
    };
    for (const Case& c : cases) {
        try {
            // The constructor itself must throw, so a bad map never yields a usable object; the
            // start directory is good in every row, leaving the map as the only cause.
            DrivePaths paths(c.map, dir / "bbs/RG");
            ADD_FAILURE() << c.map << " was accepted";
        } catch (const DosFailure& failure) {
            EXPECT_EQ(std::string(failure.what()), "Invalid drive mapping in KEEPSAFE_DRIVES: " + c.message);
        }
    }
}

TEST(DrivePaths, ALinuxPathThroughALinkLandsOnTheDriveHoldingItsTarget) {
    TempDir dir;
    MakeDirectories(dir / "c/rg/msgs");
    MakeDirectories(dir / "d/arc/old");
    MakeLink(dir / "c", dir / "c-link");
    MakeLink(dir / "d", dir / "d-link");
    MakeLink(dir / "d/arc", dir / "c/rg/arc-link");  // inside C's tree, pointing into D's
    const std::string c = Physical(dir / "c");
    const std::string d = Physical(dir / "d");
    struct Case {
        // Where D's directory is not the one changed, dCurrent is D's root, as that is where it
        // begins.
        std::string linuxPath, cCurrent, dCurrent;
    };
    // The drive is chosen by where the path ends up. "d-link/arc/../../c-link/rg/msgs" goes to
    // d/arc, up twice to the temporary directory, then through c-link to c/rg/msgs, so C's
    // directory changes and D's does not.
    const Case cases[] = {
        {dir / "d-link/ARC", c + "/rg", d + "/arc"},
        {dir / "D-LINK/arc/OLD/", c + "/rg", d + "/arc/old"},
        {dir / "c/rg/arc-link/old", c + "/rg", d + "/arc/old"},
        {dir / "c-link/RG/MSGS", c + "/rg/msgs", d},
        {dir / "d-link/arc/../../c-link/rg/msgs", c + "/rg/msgs", d},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.linuxPath);
        // A new object for each row, since a directory change would carry over into the next.
        DrivePaths paths("C=" + (dir / "c") + ",D=" + (dir / "d"), dir / "c/rg");
        paths.ChangeDirectory(cs.linuxPath);
        EXPECT_EQ(paths.CurrentDriveLetter(), 'C');
        EXPECT_EQ(paths.CurrentHostDirectory().Str(), cs.cCurrent);
        EXPECT_EQ(paths.Resolve("C:X.KSA").Str(), cs.cCurrent + "/X.KSA");
        EXPECT_EQ(paths.Resolve("D:X.KSA").Str(), cs.dCurrent + "/X.KSA");
        // From d/arc/old the three ".." reach arc, then d, then stay at d: a directory set through
        // a link is still bounded by its drive's root.
        EXPECT_EQ(paths.Resolve("D:..\\..\\..\\X").Str(), d + "/X");
        EXPECT_EQ(paths.Resolve("C:..\\..\\..\\X").Str(), c + "/X");
    }
}

}  // namespace
}  // namespace keepsafe
