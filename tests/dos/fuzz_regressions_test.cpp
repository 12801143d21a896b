// Inputs that once brought the command interpreter down, run through the real interpreter.
#include <gtest/gtest.h>

#include <string>

#include "dos/shell/command_session_fixture.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::CommandFixture;
using test::PathExists;
using test::ReadFile;
using test::WriteFile;

std::string NestedIfs(int count) {
    std::string line;
    for (int i = 0; i < count; ++i) line += "IF 1==1 ";
    return line;
}

// Every IF of a line handed the rest of the line on to a new IF, each holding its own copy, so a
// batch line of 20000 true IFs (160 KB) took gigabytes and the stack with it. As many IFs as a
// DOS line can hold still run the command; a deeper line is refused as a syntax error, and the
// batch goes on with its next line.
TEST(FuzzRegressions, DeeplyNestedIfsAreRefusedAndTheBatchGoesOn) {
    struct Case {
        int ifs;
        bool runs;
    };
    for (const Case c : {Case{15, true}, Case{20000, false}}) {
        CommandFixture fx;
        WriteFile(fx.InBbs("DEEP.BAT"),
                  "@ECHO OFF\r\n" + NestedIfs(c.ifs) + "ECHO deep>R.TXT\r\nECHO next>N.TXT\r\n");
        fx.Run("DEEP.BAT");
        EXPECT_EQ(PathExists(fx.InBbs("R.TXT")), c.runs) << c.ifs;
        EXPECT_EQ(fx.console.written, c.runs ? "" : "Syntax error\r\n") << c.ifs;
        EXPECT_EQ(ReadFile(fx.InBbs("N.TXT")), "next\r\n") << c.ifs;
    }
}

}  // namespace
}  // namespace keepsafe
