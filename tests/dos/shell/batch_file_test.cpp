/*
 * Tests batch files from the bottom up. The first tests call the splitting, expanding, label
 * search and run loop directly, with hooks or a lambda in place of a session. The later ones write
 * batch files into a fixture's BBS directory, start them with a typed command line, and judge by
 * the files left there, the console text and the error level. Session state such as the error
 * level lasts from one Run to the next within a fixture, so tests that call Run more than once
 * depend on the order of the calls.
 */
#include "dos/shell/batch_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <random>
#include <string>
#include <vector>

#include "dos/shell/command_session_fixture.h"
#include "restore/zip_restore.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::CommandFixture;
using test::MakeExecutable;
using test::PathExists;
using test::ReadFile;
using test::WriteFile;

// Ends the last line with CR LF too; an empty list gives an empty text.
std::string CrLfText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::string UnzipBatchText() {
    return CrLfText(std::vector<std::string>(UnzipBatchLines.begin(), UnzipBatchLines.end()));
}

TEST(SplitBatchLines, TakesCrLfAndLfAndStopsAtCtrlZ) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // A line end closes a line and opens none: "a\r\n\r\n" is "a" and one empty line, not three
    // lines. A last line without an end still counts, a lone CR ends a line too, and Ctrl-Z drops
    // itself and what follows.
    const std::vector<Case> cases = {
        {"a\r\nb\nc", {"a", "b", "c"}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\rb", {"a", "b"}},
        {"ECHO x\r\n\x1a\r\nECHO never\r\n", {"ECHO x"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitBatchLines(c.text), c.lines) << c.text;
}

TEST(ExpandBatchLine, FillsParametersAndVariables) {
    const std::vector<std::string> parameters = {"UNZIP.BAT", "C:\\SAFE\\MAIN.KSA", "C:\\BBS"};
    auto environment = [](const std::string& name) { return name == "TAPE" ? std::string("/dev/nst0") : ""; };
    struct Case {
        std::string line, expanded;
    };
    // Index 0 is the batch's own name, so %1 and %2 are filled here and %3 to %5 become nothing;
    // the three spaces before them stay. "%%1" gives "%1", which is not expanded a second time.
    const std::vector<Case> cases = {
        {"PKUNZIP %1 %2 %3 %4 %5", "PKUNZIP C:\\SAFE\\MAIN.KSA C:\\BBS   "},
        {"ECHO %0 %9.", "ECHO UNZIP.BAT ."},
        {"ECHO 100%% %%1", "ECHO 100% %1"},
        {"ECHO %TAPE% %UNSET%!", "ECHO /dev/nst0 !"},
        {"ECHO 50% off", "ECHO 50 off"},  // no closing %: the % alone is dropped
        {"ECHO end%", "ECHO end"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandBatchLine(c.line, parameters, environment), c.expanded) << c.line;
}

TEST(GotoLabel, FindsTheFirstLabelWithoutRegardToCase) {
    BatchFile batch;
    batch.lines = {"GOTO end", ":Nine", "  :END  trailing words", ":end", "EXIT"};
    // Standing at 1, after the GOTO, the search for END stops at index 2 and leaves nextLine at 3,
    // the line after the label; taking the later ":end" would give 4. ":nine" then lies behind the
    // current position, so the search has to begin at the top. A failed search must leave nextLine
    // alone.
    batch.nextLine = 1;
    EXPECT_TRUE(GotoLabel(batch, " END"));
    EXPECT_EQ(batch.nextLine, 3u);
    EXPECT_TRUE(GotoLabel(batch, ":nine"));
    EXPECT_EQ(batch.nextLine, 2u);
    EXPECT_FALSE(GotoLabel(batch, "ZIPOK"));
    EXPECT_FALSE(GotoLabel(batch, ""));
    EXPECT_EQ(batch.nextLine, 2u);
}

TEST(RunBatch, PassesCommandsOnAndShowsThemWhileEchoIsOn) {
    BatchFile batch;
    // The label, the empty line and the line of spaces reach neither hook. A leading @ hides a
    // line from echoLine and is stripped before runLine, even when doubled as in "@ @THIRD".
    batch.lines =
        SplitBatchLines("@FIRST %1\r\n:LABEL\r\n\r\n   \r\nSECOND\r\n@ @THIRD\r\nFOURTH\r\nFIFTH\r\n");
    batch.parameters = {"X.BAT", "arg"};
    std::vector<std::string> ran, shown;
    BatchHooks hooks;
    // The hook gets the running batch itself, and setting finished there stops the loop before the
    // next line: FIFTH is never run.
    hooks.runLine = [&ran](BatchFile& running, const std::string& line) {
        ran.push_back(line);
        if (line == "FOURTH")
            running.finished = true;
    };
    hooks.echoLine = [&shown](const std::string& line) { shown.push_back(line); };
    RunBatch(batch, hooks);
    EXPECT_EQ(ran, (std::vector<std::string>{"FIRST arg", "SECOND", "THIRD", "FOURTH"}));
    EXPECT_EQ(shown, (std::vector<std::string>{"SECOND", "FOURTH"}));
    EXPECT_TRUE(batch.finished);
}

// The restore's batch file as the program writes it, with a stand-in PKUNZIP in the current
// directory that ends with a given exit code.
TEST(UnzipBatch, TurnsEveryExitCodeIntoItsWord) {
    struct Case {
        int exitCode;
        std::string word;
    };
    // The codes sit on the edges of the bands: 0 and 8, 9 and 49, 50 and 254, then 255 alone. A
    // threshold that is off by one changes a word here.
    const std::vector<Case> cases = {
        {0, "ZIPOK \r\n"}, {8, "ZIPOK \r\n"}, {9, "9 \r\n"},     {49, "9 \r\n"},
        {50, "50 \r\n"},   {254, "50 \r\n"},  {255, "255 \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("exit code " + std::to_string(c.exitCode));
        // A new fixture for each code, so that no ELEVEL.DAT is left from the case before and the
        // terminal counts start afresh.
        CommandFixture fixture;
        WriteFile(fixture.InBbs("UNZIP.BAT"), UnzipBatchText());
        // The brackets make an empty argument visible: it would appear as [] in ARGS.TXT.
        MakeExecutable(fixture.InBbs("PKUNZIP"),
                       "for a in \"$@\"; do printf '[%s]' \"$a\"; done > ARGS.TXT\nexit " +
                           std::to_string(c.exitCode) + "\n");
        CommandResult result = fixture.Run("UNZIP.BAT C:\\SAFE\\MAIN.KSA C:\\BBS");
        EXPECT_TRUE(result.programFound);
        // The batch's result is the exit code of the program it ran; writing the word with ECHO
        // afterwards does not reset it.
        EXPECT_EQ(result.errorLevel, c.exitCode);
        EXPECT_EQ(ReadFile(fixture.InBbs("ELEVEL.DAT")), c.word);
        // The empty %3 %4 %5 give no arguments.
        EXPECT_EQ(ReadFile(fixture.InBbs("ARGS.TXT")), "[C:\\SAFE\\MAIN.KSA][C:\\BBS]");
        EXPECT_EQ(fixture.console.written, "");  // @ECHO OFF: nothing shown
        EXPECT_EQ(fixture.terminal.handedOver, 1);
        EXPECT_EQ(fixture.terminal.takenBack, 1);
    }
}

TEST(Batch, KeywordsAndLabelsWorkInAnyCase) {
    CommandFixture fixture;
    WriteFile(fixture.InBbs("Check.bat"),
              "@echo off\nif errorlevel 3 goto Fail\necho ok>R.TXT\ngoto end\n:FAIL\necho fail > r.txt\n"
              "Goto :End\necho never>>R.TXT\n:eNd\nexit\n");
    // R.TXT exists beforehand so that "r.txt" in the batch has to find it by a case-free match; a
    // second file in lower case would leave this one empty.
    WriteFile(fixture.InBbs("R.TXT"), "");
    // The level is set before the batch starts, and its first IF must still see it. 3 meets
    // "errorlevel 3" and jumps to :FAIL; 2 does not and falls through to "ok".
    fixture.session.errorLevel = 3;
    fixture.Run("CHECK.BAT");
    EXPECT_EQ(ReadFile(fixture.InBbs("R.TXT")), "fail \r\n");
    fixture.session.errorLevel = 2;
    fixture.Run("check");
    EXPECT_EQ(ReadFile(fixture.InBbs("R.TXT")), "ok\r\n");
}

TEST(Batch, ParametersAndPercentSigns) {
    CommandFixture fixture;
    // %0 is the name as typed, "p.bat", not the file's P.BAT. The quoted words are one parameter
    // and lose their quotes, so %2 is "two three". No space stands before the >, so none ends the
    // line in the file.
    WriteFile(fixture.InBbs("P.BAT"), "@ECHO %0 %1 %2 %% %9.>P.TXT\r\n");
    fixture.Run("p.bat one \"two three\"");
    EXPECT_EQ(ReadFile(fixture.InBbs("P.TXT")), "p.bat one two three % .\r\n");
}

TEST(Batch, MissingLabelEndsTheBatchWithCommandComsMessage) {
    CommandFixture fixture;
    WriteFile(fixture.InBbs("G.BAT"), "@ECHO OFF\r\nGOTO NOWHERE\r\nECHO after>R.TXT\r\n");
    CommandResult result = fixture.Run("G.BAT");
    EXPECT_TRUE(result.programFound);
    EXPECT_EQ(fixture.console.written, "Label not found\r\n");
    EXPECT_FALSE(PathExists(fixture.InBbs("R.TXT")));
}

TEST(Batch, LinesOfUnknownSyntaxDoNotStopIt) {
    CommandFixture fixture;
    // The bare GOTO has to come last, since a label that is not found ends the batch; "done" just
    // before it proves that the lines above were passed over. 99999999999 does not fit in 32 bits,
    // and the condition must still be false.
    WriteFile(
        fixture.InBbs("ODD.BAT"),
        "@ECHO OFF\nIF\nIF NOT\nIF ERRORLEVEL\nIF ERRORLEVEL x GOTO END\nIF ERRORLEVEL 99999999999 ECHO big\n"
        "IF EXIST\nIF a==\nIF a\nECHO >\n>>\n%\n@\n:\n\"\nFROBNICATE --now\nECHO done>R.TXT\nGOTO\n");
    fixture.Run("ODD.BAT");
    EXPECT_EQ(ReadFile(fixture.InBbs("R.TXT")), "done\r\n");
    const std::string& shown = fixture.console.written;
    EXPECT_NE(shown.find("Syntax error\r\n"), std::string::npos);
    EXPECT_NE(shown.find("Bad command or file name\r\n"), std::string::npos);
    EXPECT_EQ(shown.find("big"), std::string::npos);
    EXPECT_NE(shown.find("Label not found\r\n"), std::string::npos);  // the bare GOTO at the end
}

// Lines thrown together from the batch language's own pieces (no path separators, so nothing is
// written outside the temporary directory, and no labels, so no GOTO can loop) always run to the end.
TEST(Batch, ThrownTogetherLinesAlwaysEnd) {
    const std::vector<std::string> pieces = {
        "ECHO", "IF", "NOT", "ERRORLEVEL", "EXIST", "GOTO", "EXIT", "REM", "CD",  "%1", "%%",  "%",
        ">",    ">>", "<",   "\"",         "==",    "@",    "x",    "9",   "NUL", "ON", "OFF", "."};
    // A fixed seed gives the same forty batches on each run, so a failure can be repeated.
    std::mt19937 random(1994);
    for (int round = 0; round < 40; ++round) {
        CommandFixture fixture;
        // With an empty directory as PATH, a piece such as "x" cannot start a program of the host.
        test::TempDir emptyPath;
        fixture.environment["PATH"] = emptyPath.path();
        std::string text;
        for (int line = 0; line < 12; ++line) {
            int count = static_cast<int>(random() % 7);
            for (int k = 0; k < count; ++k) {
                text += pieces[random() % pieces.size()];
                // About one time in three no space follows, so pieces also run together, as in
                // "ECHO>>" or "%1==".
                if (random() % 3 != 0)
                    text += ' ';
            }
            text += "\r\n";
        }
        WriteFile(fixture.InBbs("R.BAT"), text);
        SCOPED_TRACE(text);
        EXPECT_TRUE(fixture.Run("R.BAT 7").programFound);
    }
}

TEST(Batch, EchoShowsCommandsAndItsOwnState) {
    CommandFixture fixture;
    WriteFile(fixture.InBbs("E.BAT"),
              "REM shown with the prompt\r\nECHO.\r\n@ECHO OFF\r\nECHO\r\nECHO   two  words \r\n");
    fixture.Run("E.BAT");
    // With echo on, a shown command is preceded by an empty line and the prompt. ECHO. adds an
    // empty line of its own, and a bare ECHO reports the state. The blanks before "two" go, while
    // the double space inside and the one at the end stay.
    EXPECT_EQ(
        fixture.console.written,
        "\r\nC:\\BBS>REM shown with the prompt\r\n\r\nC:\\BBS>ECHO.\r\n\r\nECHO is off\r\ntwo  words \r\n");
}

TEST(Batch, ExitEndsItAndABatchStartedFromABatchTakesItsPlace) {
    CommandFixture fixture;
    // B.BAT gets its own parameters, so its %1 is "x". Its end does not return to A.BAT, whose
    // last line is therefore not run.
    WriteFile(fixture.InBbs("A.BAT"), "@ECHO OFF\r\nECHO a>>R.TXT\r\nB.BAT x\r\nECHO never>>R.TXT\r\n");
    WriteFile(fixture.InBbs("B.BAT"), "ECHO b %1>>R.TXT\r\nEXIT\r\nECHO never>>R.TXT\r\n");
    fixture.Run("A.BAT");
    EXPECT_EQ(ReadFile(fixture.InBbs("R.TXT")), "a\r\nb x\r\n");
    EXPECT_EQ(fixture.console.written, "");  // ECHO OFF carries over to the chained batch
}

TEST(Batch, IfExistAndIfStringsAndNot) {
    CommandFixture fixture;
    WriteFile(fixture.InBbs("MAIN.KSA"), "x");
    test::MakeDirectories(fixture.InBbs("Sub"));
    // Each true condition appends its own number, so a gap in R.TXT names the one that failed. A
    // directory does not count for EXIST by its name, but SUB\NUL finds it. With no parameters
    // "%1" is "" and %2 leaves nothing before the ==.
    WriteFile(
        fixture.InBbs("I.BAT"),
        "@ECHO OFF\r\nIF EXIST main.ksa ECHO 1>>R.TXT\r\nIF EXIST *.KSA ECHO 2>>R.TXT\r\n"
        "IF NOT EXIST NONE.KSA ECHO 3>>R.TXT\r\nIF EXIST SUB ECHO never>>R.TXT\r\n"
        "IF EXIST SUB\\NUL ECHO 4>>R.TXT\r\nIF \"%1\"==\"\" ECHO 5>>R.TXT\r\nIF %2 == b ECHO never>>R.TXT\r\n"
        "IF NOT ERRORLEVEL 1 ECHO 6>>R.TXT\r\nIF ERRORLEVEL 000 ECHO 7>>R.TXT\r\n");
    fixture.Run("I.BAT");
    EXPECT_EQ(ReadFile(fixture.InBbs("R.TXT")), "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n");
}

TEST(Echo, WritesWhatDosWritesIntoFilesAndNothingIntoNul) {
    CommandFixture fixture;
    // The space before > belongs to the text, hence "9 " in the file; "more>>" further down has
    // none.
    fixture.Run("ECHO 9 > ELEVEL.DAT");
    EXPECT_EQ(ReadFile(fixture.InBbs("ELEVEL.DAT")), "9 \r\n");  // four bytes
    fixture.Run("ECHO ZIPOK > elevel.dat");                      // the same file, case-free
    EXPECT_EQ(ReadFile(fixture.InBbs("ELEVEL.DAT")), "ZIPOK \r\n");
    EXPECT_FALSE(PathExists(fixture.InBbs("elevel.dat")));
    fixture.Run("ECHO more>>ELEVEL.DAT");
    EXPECT_EQ(ReadFile(fixture.InBbs("ELEVEL.DAT")), "ZIPOK \r\nmore\r\n");
    fixture.Run("ECHO gone >NUL:");
    fixture.Run("ECHO gone > nul");
    EXPECT_FALSE(PathExists(fixture.InBbs("NUL")));
    EXPECT_FALSE(PathExists(fixture.InBbs("NUL:")));
    EXPECT_EQ(fixture.console.written, "");
    fixture.Run("ECHO x > C:\\NOSUCHDIR\\F.TXT");
    EXPECT_EQ(fixture.console.written, "File creation error\r\n");
}

// A line the file cannot take (a full disk; here a file size limit of nothing) is said, never passed
// over: the batch's reader would find the file empty and take that for its answer. A device where
// the file should be is never written at all.
TEST(Echo, AWriteThatFailsIsSaid) {
    CommandFixture fixture;
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit none = saved;
    // Only the soft limit is lowered: an ordinary process may raise that again up to the hard
    // limit, but not the hard limit itself.
    none.rlim_cur = 0;
    // By default SIGXFSZ would kill the test program at the write; ignored, it lets the write fail
    // with EFBIG, the "File too large" of the message.
    void (*before)(int) = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    fixture.Run("ECHO ZIPOK > ELEVEL.DAT");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, before);
    EXPECT_EQ(fixture.console.written, "Write fault: ELEVEL.DAT (File too large)\r\n");
    fixture.console.written.clear();
    // /dev/full can be opened and fails at the write, so "File creation error" in place of "Write
    // fault" shows that it was turned down earlier.
    fixture.Run("ECHO ZIPOK > /dev/full");
    EXPECT_EQ(fixture.console.written, "File creation error\r\n");
}

}  // namespace
}  // namespace keepsafe
