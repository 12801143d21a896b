/*
 * Checks how a text is split into rows of a given width, with the rows after the first indented,
 * by comparing the complete list of rows for each case.
 */
#include "console/wrapped_rows.h"

#include <gtest/gtest.h>

namespace keepsafe {
namespace {

// The indent counts towards the width. With width 9 and indent 2, "one two" ends at the blank
// before "three"; "  three" is 7 wide and " four" would make it 12, so "four" gets its own row. A
// blank just past a full row still counts as a break: "aaaa bbbb" is 9 wide and the blank after it
// is dropped.
TEST(WrappedRows, BreaksAtTheLastBlankThatFitsElseCutsAtTheWidth) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t width, indent;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"empty: one empty row", "", 79, 0, {""}},
        {"short: as it is", "Path not found: C:\\RG", 79, 0, {"Path not found: C:\\RG"}},
        {"exactly the width", std::string(80, 'x'), 80, 4, {std::string(80, 'x')}},
        {"no blank: cut at the width", std::string(85, 'x'), 80, 0, {std::string(80, 'x'), "xxxxx"}},
        {"the blank dropped", "aaaa bbbb", 6, 0, {"aaaa", "bbbb"}},
        {"a blank right at the width", "aaaa bbbb cccc", 9, 2, {"aaaa bbbb", "  cccc"}},
        {"the rows after the first indented", "one two three four", 9, 2, {"one two", "  three", "  four"}},
        {"a blank within the indent is no place to break", "  abcdefghij", 8, 2, {"  abcdef", "  ghij"}},
        {"a blank at the start is none either", " abcdefghij", 5, 0, {" abcd", "efghi", "j"}},
        {"a last blank leaves no empty row", "abcde ", 5, 0, {"abcde"}},
        {"an indented row after a last blank", "abcdefgh ", 8, 4, {"abcdefgh", "    "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WrappedRows(c.text, c.width, c.indent), c.rows);
    }
}

}  // namespace
}  // namespace keepsafe
