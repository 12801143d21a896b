/*
 * Feeds byte strings to ReadEntry and compares the entries it cuts from them, one table row for
 * each rule. The StringSource keeps its position between calls, so repeated calls walk through the
 * bytes. An empty string is a blank entry, while nullopt means no entry is left.
 */
#include "dos/kernel/read_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keepsafe {
namespace {

using namespace std::string_literals;

// The loop tests the optional, not its text, so a blank entry does not stop it: "A\r\n\r\nB\r\n"
// gives "A", "" and "B".
std::vector<std::string> AllEntries(const std::string& bytes) {
    StringSource source(bytes);
    std::vector<std::string> entries;
    while (std::optional<std::string> entry = ReadEntry(source)) entries.push_back(*entry);
    return entries;
}

struct EntryCase {
    const char* what;
    // Held as std::string so that NUL bytes can be part of a case; the row with NULs also needs
    // its s suffix, or the text would stop at the first one.
    std::string bytes;
    std::vector<std::string> entries;  // every entry until the file ends
};

TEST(ReadEntry, FollowsTheEntryRulesOfTheConfigurationFile) {
    const std::vector<EntryCase> cases = {
        {"lines ended by CR LF", "C:\\RG\r\nC:\\RG\\MSGS\r\n", {"C:\\RG", "C:\\RG\\MSGS"}},
        {"commas on one line", "C:\\RG,C:\\RG\\MSGS,D:\\X\r\n", {"C:\\RG", "C:\\RG\\MSGS", "D:\\X"}},
        {"last line without a line end", "A\r\nB", {"A", "B"}},
        {"quoted comma and leading spaces", "\"  C:\\A,B\"\r\nX\r\n", {"  C:\\A,B", "X"}},
        {"quoted, spaces then comma", "\"A\"   ,B", {"A", "B"}},
        {"quoted line ends kept inside", "\"A\r\nB\"\r\nC", {"A\r\nB", "C"}},
        {"quoted, other byte begins the next entry", "\"A\"B\r\n", {"A", "B"}},
        {"quoted, unclosed up to the end", "\"A,B", {"A,B"}},
        {"blank lines are empty entries", "A\r\n\r\nB\r\n", {"A", "", "B"}},
        {"an empty line first", "\r\nA", {"", "A"}},
        {"LF alone is dropped inside an entry", "C:\\RG\nC:\\RG\\MSGS\n", {"C:\\RGC:\\RG\\MSGS"}},
        {"CR right after such an LF is dropped too", "A\n\rB\r\nC", {"AB", "C"}},
        {"NUL bytes dropped", "C:\\R\0G\r\n\"Q\0\""s, {"C:\\RG", "Q"}},
        {"leading spaces and tabs removed", "   \tC:\\RG\r\n\t \tD:\\X\r\n", {"C:\\RG", "D:\\X"}},
        {"trailing spaces removed, trailing tab kept", "C:\\RG   \r\nD:\\X\t\r\n", {"C:\\RG", "D:\\X\t"}},
        {"inner spaces kept", "C:\\MY BBS\r\n", {"C:\\MY BBS"}},
        {"trailing backslash kept", "C:\\RG\\\r\n", {"C:\\RG\\"}},
        {"letter case kept", "c:\\Rg\\Msgs\r\n", {"c:\\Rg\\Msgs"}},
        {"byte 26 is an ordinary byte", "A\x1a\r\n\x1a", {"A\x1a", "\x1a"}},
        {"spaces alone at the end begin no entry", "A\r\n   ", {"A"}},
        {"empty file", "", {}},
        {"seven and more entries",
         "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n",
         {"1", "2", "3", "4", "5", "6", "7", "8"}},
    };
    for (const EntryCase& c : cases) {
        EXPECT_EQ(AllEntries(c.bytes), c.entries) << c.what;
    }
}

TEST(ReadEntry, TheEndOfTheFileBeforeAnEntryIsNoEntry) {
    StringSource source("C:\\RG\nC:\\RG\\MSGS\n");
    EXPECT_EQ(ReadEntry(source), std::optional<std::string>("C:\\RGC:\\RG\\MSGS"));
    EXPECT_EQ(ReadEntry(source), std::nullopt);
    // A further call at the end must give nullopt again, not an empty entry.
    EXPECT_EQ(ReadEntry(source), std::nullopt);
}

}  // namespace
}  // namespace keepsafe
