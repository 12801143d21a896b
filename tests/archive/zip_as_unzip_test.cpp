// The archive check reads a ZIP as unzip reads it: archives made by the real zip, then damaged one
// header field at a time or laid out otherwise than zip lays them out, are never sound; what zip
// writes itself (data descriptors, ZIP64 records, the empty archive) stays sound.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_check.h"
#include "dos/shell/command_session_fixture.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::MadeDirectory;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

std::uint64_t Le(const std::string& bytes, std::size_t at, int length) {
    std::uint64_t value = 0;
    for (int i = length - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

void PutLe(std::string& bytes, std::size_t at, int length, std::uint64_t value) {
    for (int i = 0; i < length; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// Where the parts of an archive zip wrote lie: its end record, its central directory, and each
// member's central entry and local header, in order.
struct Layout {
    std::size_t end = 0, central = 0;
    std::vector<std::size_t> entries, locals;
    explicit Layout(const std::string& bytes) {
        end = bytes.rfind("PK\x05\x06");
        central = static_cast<std::size_t>(Le(bytes, end + 16, 4));
        for (std::size_t at = central; bytes.compare(at, 4, "PK\x01\x02", 4) == 0;
             at += 46 + Le(bytes, at + 28, 2) + Le(bytes, at + 30, 2) + Le(bytes, at + 32, 2)) {
            entries.push_back(at);
            locals.push_back(static_cast<std::size_t>(Le(bytes, at + 42, 4)));
        }
    }
};

// count bytes put in at position: every offset past it, in the central entries and the end
// record, moved on by their length; so that only what was put in is amiss.
std::string Inserted(const std::string& bytes, std::size_t at, const std::string& what) {
    const Layout layout(bytes);
    std::string made = bytes;
    for (const std::size_t entry : layout.entries) {
        if (Le(made, entry + 42, 4) >= at)
            PutLe(made, entry + 42, 4, Le(made, entry + 42, 4) + what.size());
    }
    if (layout.central >= at)
        PutLe(made, layout.end + 16, 4, layout.central + what.size());
    else if (at <= layout.end)
        PutLe(made, layout.end + 12, 4, Le(made, layout.end + 12, 4) + what.size());
    made.insert(at, what);
    return made;
}

class ZipAsUnzip : public ::testing::Test {
  protected:
    TempDir dir;
    std::string source = MadeDirectory(dir / "SRC");
    std::vector<std::string> names = {"A.TXT", "B.DAT", "C.LOG"};

    void SetUp() override {
        std::string text;
        for (int i = 0; i < 300; ++i) text += "caller " + std::to_string(i * 37 % 101) + " logged on\r\n";
        WriteFile(source + "/A.TXT", "the first member\r\n");
        WriteFile(source + "/B.DAT", text);
        WriteFile(source + "/C.LOG", "the last member\r\n");
    }
    std::string Zip(const std::string& name, const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv = {"zip", "-q", "-D", "-j"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(dir / name);
        argv.insert(argv.end(), names.begin(), names.end());
        EXPECT_EQ(test::RunTool(argv, source).status, 0);
        return ReadFile(dir / name);
    }
    ArchiveVerdict Check(const std::string& bytes, bool restore) {
        WriteFile(dir / "CHECKED.ZIP", bytes);
        ArchiveCheck check;
        check.archive = HostPath(dir / "CHECKED.ZIP");
        check.everyMemberReadHere = restore;
        check.tester = "/usr/bin/unzip";
        return CheckArchive(check);
    }
    bool UnzipPasses(const std::string& bytes) {
        WriteFile(dir / "UNZIPPED.ZIP", bytes);
        return test::RunTool({"unzip", "-tqq", dir / "UNZIPPED.ZIP"}, dir.path()).status == 0;
    }
};

bool Names(const ArchiveVerdict& verdict, const std::string& word) {
    for (const ArchiveProblem& problem : verdict.problems) {
        if (problem.detail.find(word) != std::string::npos)
            return true;
    }
    return false;
}

bool Holds(const ArchiveVerdict& verdict, ProblemKind kind) {
    for (const ArchiveProblem& problem : verdict.problems) {
        if (problem.kind == kind)
            return true;
    }
    return false;
}

// One flipped byte in each field of the second member's local header and central entry: never
// sound, for a backup or a restore; and the refusal names the field, or unzip refuses it too.
TEST_F(ZipAsUnzip, AFlippedByteInAnyHeaderFieldIsNeverSound) {
    const std::string sound = Zip("SOUND.ZIP");
    ASSERT_TRUE(Check(sound, true).Sound()) << VerdictWords(Check(sound, true));
    const Layout layout(sound);
    ASSERT_EQ(layout.entries.size(), 3u);
    const std::size_t local = layout.locals[1], central = layout.entries[1];
    struct Flip {
        const char* field;
        std::size_t at;
        unsigned char mask;
        const char* named;  // a word the refusal holds; null where unzip refuses it too
    };
    const Flip flips[] = {
        {"local signature", local, 0x01, "its local header is not where the directory says"},
        {"local version", local + 4, 0x01, "version needed"},
        {"local flags", local + 6, 0x04, "flags"},
        {"local method", local + 8, 0x08, "method"},
        {"local time", local + 10, 0x01, "time"},
        {"local CRC", local + 14, 0x10, "CRC-32"},
        {"local compressed size", local + 18, 0x01, "compressed size"},
        {"local size", local + 22, 0x01, "size"},
        {"local name length", local + 26, 0x01, nullptr},
        {"local extra length", local + 28, 0x01, nullptr},
        {"local name", local + 30, 0x20, "name"},
        {"central signature", central, 0x01, "central directory is damaged"},
        {"central version needed", central + 6, 0x01, "version needed"},
        {"central system", central + 5, 0x01, "system"},
        {"central flags", central + 8, 0x04, "flags"},
        {"central method", central + 10, 0x08, "method"},
        {"central time", central + 12, 0x01, "time"},
        {"central CRC", central + 16, 0x10, "CRC-32"},
        {"central compressed size", central + 20, 0x01, "compressed size"},
        {"central size", central + 24, 0x01, "size"},
        {"central name length", central + 28, 0x01, nullptr},
        {"central extra length", central + 30, 0x01, nullptr},
        {"central attributes", central + 41, 0x40, "mode"},
        {"central offset", central + 42, 0x01, nullptr},
        {"central name", central + 46, 0x20, "name"},
    };
    for (const Flip& f : flips) {
        SCOPED_TRACE(f.field);
        std::string damaged = sound;
        damaged[f.at] = static_cast<char>(damaged[f.at] ^ f.mask);
        for (const bool restore : {false, true}) {
            const ArchiveVerdict verdict = Check(damaged, restore);
            ASSERT_FALSE(verdict.Sound());
            if (f.named != nullptr)
                EXPECT_TRUE(Names(verdict, f.named)) << VerdictWords(verdict);
            else
                EXPECT_FALSE(UnzipPasses(damaged)) << VerdictWords(verdict);
        }
    }
}

// Archives laid out otherwise than zip lays them out, each refused with its kind of problem.
TEST_F(ZipAsUnzip, WhatUnzipWouldReadOtherwiseIsRefusedByKind) {
    const std::string sound = Zip("SOUND.ZIP");
    const Layout layout(sound);
    const auto entry = [&](std::size_t k) {
        const std::size_t at = layout.entries[k];
        return sound.substr(at, 46 + Le(sound, at + 28, 2) + Le(sound, at + 30, 2) + Le(sound, at + 32, 2));
    };
    // A copy of the first member's central entry after the three the end record counts: inside the
    // directory as its size records it, and after it.
    std::string hiddenInside = Inserted(sound, layout.end, entry(0));
    std::string hiddenAfter = sound;
    hiddenAfter.insert(layout.end, entry(0));
    // An Info-ZIP Unicode Path field on the second member's central entry, naming it otherwise.
    std::string unicodePath = sound;
    {
        const std::size_t at = layout.entries[1];
        const std::size_t extraEnd = at + 46 + Le(sound, at + 28, 2) + Le(sound, at + 30, 2);
        const std::string field = std::string("\x75\x70\x0A\x00\x01\x00\x00\x00\x00", 9) + "X.BAT";
        unicodePath = Inserted(sound, extraEnd, field);
        PutLe(unicodePath, at + 30, 2, Le(sound, at + 30, 2) + field.size());
    }
    // The third member's entry pointing at the second's local header.
    std::string overlapping = sound;
    PutLe(overlapping, layout.entries[2] + 42, 4, layout.locals[1]);
    const std::string between = Inserted(sound, layout.locals[1], std::string(16, 'x'));
    const std::string unlisted = Inserted(
        sound, layout.locals[1], sound.substr(layout.locals[0], layout.locals[1] - layout.locals[0]));
    std::string comment = sound;
    comment += "after the end";
    struct Case {
        const char* what;
        std::string bytes;
        ProblemKind kind;
        bool unzipRefuses;
    };
    const Case cases[] = {
        {"a central entry past the count, inside the directory", hiddenInside, ProblemKind::HiddenEntry,
         false},
        {"a central entry past the count, after the directory", hiddenAfter, ProblemKind::HiddenEntry, false},
        {"a Unicode Path field", unicodePath, ProblemKind::RefusedField, false},
        {"overlapping members", overlapping, ProblemKind::Overlap, true},
        {"bytes between members", between, ProblemKind::StrayBytes, false},
        {"a local header no central entry names", unlisted, ProblemKind::UnlistedMember, false},
        {"bytes after the end record its comment does not give", comment, ProblemKind::StrayBytes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool restore : {false, true}) {
            const ArchiveVerdict verdict = Check(c.bytes, restore);
            EXPECT_TRUE(Holds(verdict, c.kind)) << VerdictWords(verdict);
        }
        if (c.unzipRefuses) {
            EXPECT_FALSE(UnzipPasses(c.bytes));
        }
    }
}

// What zip itself writes stays sound: data descriptors (zip writing to a pipe), ZIP64 records
// (zip -fz) and the empty archive, for a backup and for a restore, and unzip passes them all but
// the empty one, of which it only warns that it is empty.
TEST_F(ZipAsUnzip, WhatZipWritesItselfStaysSound) {
    const test::ToolResult piped = test::RunTool({"zip", "-q", "-D", "-", "A.TXT", "B.DAT", "C.LOG"}, source);
    ASSERT_EQ(piped.status, 0);
    ASSERT_NE(piped.output.find("PK\x07\x08"), std::string::npos) << "zip wrote no data descriptor";
    std::string stored = test::RunTool({"zip", "-q", "-D", "-0", "-", "A.TXT", "C.LOG"}, source).output;
    const std::string zip64 = Zip("Z64.ZIP", {"-fz"});
    ASSERT_NE(zip64.find("PK\x06\x06"), std::string::npos) << "zip wrote no ZIP64 end record";
    const std::string empty("PK\x05\x06" + std::string(18, '\0'));
    const std::pair<const char*, std::string> archives[] = {{"data descriptors", piped.output},
                                                            {"stored with data descriptors", stored},
                                                            {"ZIP64", zip64},
                                                            {"empty", empty},
                                                            {"with a comment", Zip("COMMENTED.ZIP", {"-z"})}};
    for (const auto& [what, bytes] : archives) {
        SCOPED_TRACE(what);
        for (const bool restore : {false, true}) {
            const ArchiveVerdict verdict = Check(bytes, restore);
            EXPECT_TRUE(verdict.Sound()) << VerdictWords(verdict);
        }
        if (bytes != empty) {
            EXPECT_TRUE(UnzipPasses(bytes));
        }
    }
}

// A hundred central entries pointing at one member of a megabyte of zeros: refused as unzip
// refuses it, without unpacking the member a hundred times; a multi-volume ARJ is refused too.
TEST_F(ZipAsUnzip, OverlappingEntriesAndVolumesAreRefused) {
    WriteFile(source + "/ZEROS.DAT", std::string(1 << 20, '\0'));
    names = {"ZEROS.DAT"};
    const std::string one = Zip("ONE.ZIP");
    const Layout layout(one);
    const std::string entry = one.substr(layout.central, layout.end - layout.central);
    std::string bomb = one.substr(0, layout.end);
    for (int i = 1; i < 100; ++i) bomb += entry;
    std::string end = one.substr(layout.end);
    PutLe(end, 8, 2, 100);
    PutLe(end, 10, 2, 100);
    PutLe(end, 12, 4, entry.size() * 100);
    bomb += end;
    const ArchiveVerdict verdict = Check(bomb, false);
    EXPECT_TRUE(Holds(verdict, ProblemKind::Overlap)) << VerdictWords(verdict);
    EXPECT_TRUE(Holds(verdict, ProblemKind::TooLarge)) << VerdictWords(verdict);
    EXPECT_FALSE(UnzipPasses(bomb));

    std::string noise(200000, '\0');
    unsigned state = 7;
    for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
    WriteFile(source + "/NOISE.DAT", noise);
    ASSERT_EQ(test::RunTool({"arj", "a", "-y", "-m0", "-v50K", dir / "VOL.ARJ", "NOISE.DAT"}, source).status,
              0);
    ArchiveCheck check;
    check.archive = HostPath(dir / "VOL.ARJ");
    check.format = ArchiveFormat::Arj;
    check.tester = "/usr/bin/arj";
    const ArchiveVerdict volume = CheckArchive(check);
    EXPECT_TRUE(Holds(volume, ProblemKind::MultiVolume)) << VerdictWords(volume);
}

}  // namespace
}  // namespace keepsafe
