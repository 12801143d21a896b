// The line editor: echo on the Screen, Backspace, Esc and the line ends.
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/screen.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

// A field of dots from row 17, column 21; typing starts on its second dot in yellow on blue.
struct LineEditorTest : ::testing::Test {
    test::TempDir dir;
    std::unique_ptr<test::TestProgram> owned = NewField();
    test::TestProgram& program = *owned;
    std::unique_ptr<test::TestProgram> NewField() {
        auto fresh = std::make_unique<test::TestProgram>(dir.path());
        SetColour(fresh->console, 7, 1);
        MoveCursor(fresh->console, 17, 21);
        WriteText(fresh->console, "........");
        MoveCursor(fresh->console, 17, 22);
        SetColour(fresh->console, 14, 1);
        return fresh;
    }
};

TEST_F(LineEditorTest, LinesAsTyped) {
    const struct {
        const char* typed;
        const char* line;
        const char* row;  // row 17 from column 21 after the line
    } cases[] = {
        {"C:\\BACKUP\\\r", "C:\\BACKUP\\", ".C:\\BACKUP\\"},
        {"abc\n", "abc", ".abc...."},
        {"ab\bc\r", "ac", ".ac....."},
        {"ab\x7f\x7f\x7fx\r", "x", ".x ....."},
        {"\b\b\r", "", "........"},  // Backspace stops at the start of the line
        {"\r", "", "........"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto field = NewField();
        field->keyboard.Type(c.typed);
        EXPECT_EQ(ReadLine(field->console, field->dos), c.line);
        EXPECT_EQ(field->Row(17).substr(20), c.row);
        EXPECT_TRUE(field->keyboard.keys.empty());
    }
}

TEST_F(LineEditorTest, EchoInTheScreenColoursAtTheCursor) {
    program.keyboard.Type("ab\b");
    program.keyboard.PressFunctionKey();  // no character: ignored
    program.keyboard.Type("c\r");
    EXPECT_EQ(ReadLine(program.console, program.dos), "ac");
    EXPECT_EQ(program.CellAt(17, 22).foreground, 14);
    EXPECT_EQ(program.CellAt(17, 23).foreground, 14);
    EXPECT_EQ(program.CellAt(17, 23).background, 1);
    EXPECT_EQ(program.console.display.cursorRow, 17);
    EXPECT_EQ(program.console.display.cursorColumn, 24);
}

TEST_F(LineEditorTest, EscGivesTheEscLineAtOnce) {
    program.keyboard.Type("C:\\X\x1bmore");
    EXPECT_EQ(ReadLine(program.console, program.dos), "\x1b");
    EXPECT_EQ(program.keyboard.keys.size(), 4u);  // the keys after Esc are not read
}

TEST_F(LineEditorTest, EndOfInputIsAFailure) {
    program.keyboard.Type("abc");
    EXPECT_THROW(ReadLine(program.console, program.dos), DosFailure);
}

}  // namespace
}  // namespace keepsafe
