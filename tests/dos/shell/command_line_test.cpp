/*
 * Feeds single command lines to ParseCommandLine and compares the parts it returns, then checks
 * which names count as the NUL device. It needs no session and touches no files: redirection
 * targets are only names here.
 */
#include "dos/shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keepsafe {
namespace {

// The rows below are filled by position, so the order of the fields matters; a row may stop early
// and leave the rest empty or false.
struct ParseCase {
    std::string line;
    std::string name;
    std::string text;
    std::vector<std::string> words{};
    std::string input{}, output{};
    bool append = false;
    bool syntaxError = false;
};

TEST(ParseCommandLine, SplitsWordsAndCutsOutRedirections) {
    // text is what follows the name with the redirections cut out and all other blanks kept: "SORT
    // < IN.TXT > OUT.TXT" leaves two, one from in front of each sign. Quotes stay in text but are
    // taken off in words. A sign with no file name behind it is a syntax error.
    const std::vector<ParseCase> cases = {
        // The archiver lines of a backup run: two blanks before >NUL:.
        {"pkzip logs.KSA *.*  >NUL:", "pkzip", " logs.KSA *.*  ", {"logs.KSA", "*.*"}, "", "NUL:"},
        {"ARJ a main.KSA  >NUL:", "ARJ", " a main.KSA  ", {"a", "main.KSA"}, "", "NUL:"},
        // ECHO keeps the blank before '>'; the blank after it belongs to the redirection.
        {"ECHO 9 > ELEVEL.DAT", "ECHO", " 9 ", {"9"}, "", "ELEVEL.DAT"},
        {"ECHO ZIPOK >ELEVEL.DAT", "ECHO", " ZIPOK ", {"ZIPOK"}, "", "ELEVEL.DAT"},
        {"ECHO x>>LOG.TXT", "ECHO", " x", {"x"}, "", "LOG.TXT", true},
        {"ECHO x >> LOG.TXT", "ECHO", " x ", {"x"}, "", "LOG.TXT", true},
        {"SORT < IN.TXT > OUT.TXT", "SORT", "  ", {}, "IN.TXT", "OUT.TXT"},
        {"SORT<IN.TXT>OUT.TXT", "SORT", "", {}, "IN.TXT", "OUT.TXT"},
        {"  UNZIP.BAT C:\\SAFE\\MAIN.KSA C:\\BBS",
         "UNZIP.BAT",
         " C:\\SAFE\\MAIN.KSA C:\\BBS",
         {"C:\\SAFE\\MAIN.KSA", "C:\\BBS"}},
        {"PKUNZIP a b   ", "PKUNZIP", " a b   ", {"a", "b"}},
        {"TAPE RESTORE \\*.* C:\\SAFE\\*.*  /O /S /V=",
         "TAPE",
         " RESTORE \\*.* C:\\SAFE\\*.*  /O /S /V=",
         {"RESTORE", "\\*.*", "C:\\SAFE\\*.*", "/O", "/S", "/V="}},
        // COMMAND.COM's word ends: "ECHO." and "CD\".
        {"ECHO.", "ECHO", ".", {"."}},
        {"echo.hello", "echo", ".hello", {".hello"}},
        {"CD\\BBS", "CD", "\\BBS", {"\\BBS"}},
        {"ECHOES x", "ECHOES", " x", {"x"}},
        // Quotes group words and protect redirection signs.
        {"PROG \"a b\" \"x>y\"", "PROG", " \"a b\" \"x>y\"", {"a b", "x>y"}},
        {"ECHO >", "ECHO", " ", {}, "", "", false, true},
        {"", "", "", {}},
        {"ECHO>NUL", "ECHO", "", {}, "", "NUL"},
    };
    for (const ParseCase& c : cases) {
        // The brackets make blanks at either end of the line visible.
        SCOPED_TRACE("line: [" + c.line + "]");
        CommandLine parsed = ParseCommandLine(c.line);
        EXPECT_EQ(parsed.name, c.name);
        EXPECT_EQ(parsed.text, c.text);
        EXPECT_EQ(parsed.words, c.words);
        EXPECT_EQ(parsed.redirections.input, c.input);
        EXPECT_EQ(parsed.redirections.output, c.output);
        EXPECT_EQ(parsed.redirections.append, c.append);
        EXPECT_EQ(parsed.syntaxError, c.syntaxError);
    }
}

TEST(ParseCommandLine, KeepsTheRawTailForIf) {
    CommandLine parsed = ParseCommandLine("IF ERRORLEVEL  0 ECHO ZIPOK > ELEVEL.DAT");
    EXPECT_EQ(parsed.name, "IF");
    // The redirection belongs to the command behind the condition, so it has to survive here,
    // double blank included, for that command to be parsed with it.
    EXPECT_EQ(parsed.rawTail, " ERRORLEVEL  0 ECHO ZIPOK > ELEVEL.DAT");
}

TEST(IsNulDevice, TakesBothSpellingsInAnyCase) {
    for (const char* name : {"NUL", "NUL:", "nul", "Nul:"}) EXPECT_TRUE(IsNulDevice(name)) << name;
    // The whole name must match, apart from case and one closing colon; a further letter, an
    // extension or a drive in front makes it an ordinary name.
    for (const char* name : {"NULL", "NUL.TXT", "", "C:NUL"}) EXPECT_FALSE(IsNulDevice(name)) << name;
}

}  // namespace
}  // namespace keepsafe
