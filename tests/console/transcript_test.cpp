// The plain-text transcript of a run whose output is no terminal.
#include "console/transcript.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/renderer.h"
#include "console/screen.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

struct TranscriptTest : ::testing::Test {
    test::TempDir dir;
    int fd = ::open((dir / "transcript").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    TranscriptTerminal terminal{fd};
    Console console{terminal};
    ~TranscriptTest() override { ::close(fd); }
    std::string Written() const { return test::ReadFile(dir / "transcript"); }
};

TEST_F(TranscriptTest, EveryPageAsUtf8LinesEachFollowedByAFormFeed) {
    SetColour(console, 14, 1);
    ClearScreen(console);  // a clear of a blank display writes nothing
    WriteLine(console, "Hello   ");
    MoveCursor(console, 3, 5);
    WriteText(console, "\xc9\xcd\xbb");
    console.WriteConsole("\a");  // no bell in a transcript
    EXPECT_EQ(Written(), "");    // nothing before the page ends

    console.WriteConsole("\x1b[2J\x1b[2;1HSecond page\x1b[25;1H");
    ClearScreen(console);
    console.Finish();
    console.Finish();  // the end is written once
    EXPECT_EQ(Written(), "Hello\n\n    \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\n\f\n\nSecond page\n\f\n");
}

TEST_F(TranscriptTest, TheLastPageIsWrittenAtTheEnd) {
    MoveCursor(console, 25, 1);
    WriteText(console, "bottom row");
    console.Finish();
    EXPECT_EQ(Written(), std::string(24, '\n') + "bottom row\n\f\n");
}

TEST_F(TranscriptTest, ThePageSoFarGoesOutBeforeAnOutsideProgramWrites) {
    WriteLine(console, "RESTORING MAIN.KSA");
    console.HandOver();
    EXPECT_EQ(Written(), "RESTORING MAIN.KSA\n\f\n");  // before the archiver's own lines
    console.TakeBack();
    ClearScreen(console);  // unchanged since: not written twice
    WriteLine(console, "RESTORING MSGS.KSA");
    console.HandOver();
    console.HandOver();
    console.Finish();
    EXPECT_EQ(Written(), "RESTORING MAIN.KSA\n\f\nRESTORING MSGS.KSA\n\f\n");
}

TEST(TranscriptReaderGone, TheTranscriptIsDroppedOnceAndTheOutputBecomesDevNull) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);  // the reader has gone
    void (*previous)(int) = ::signal(SIGPIPE, SIG_IGN);
    {
        TranscriptTerminal terminal{ends[1]};
        Console console{terminal};
        WriteLine(console, "RESTORING MAIN.KSA");
        EXPECT_NO_THROW(console.HandOver());
        // What inherits the output now (an archiver) writes into /dev/null, not a dead pipe.
        struct stat now {
        }, null{};
        ASSERT_EQ(::fstat(ends[1], &now), 0);
        ASSERT_EQ(::stat("/dev/null", &null), 0);
        EXPECT_EQ(now.st_rdev, null.st_rdev);
        EXPECT_TRUE(S_ISCHR(now.st_mode));
        console.TakeBack();
        ClearScreen(console);
        WriteLine(console, "RESTORING MSGS.KSA");
        EXPECT_NO_THROW(console.HandOver());
        EXPECT_NO_THROW(console.Finish());
    }
    ::signal(SIGPIPE, previous);
    ::close(ends[1]);
}

TEST(TranscriptPage, ABlankPageIsNothing) {
    Display display;
    EXPECT_EQ(TranscriptPage(display), "");
    display.At(1, 1).character = 0;  // byte 0 shows as a blank as well
    EXPECT_EQ(TranscriptPage(display), "");
    display.At(2, 80).character = 0xdb;
    EXPECT_EQ(TranscriptPage(display), "\n" + std::string(79, ' ') + "\xe2\x96\x88\n\f\n");
}

}  // namespace
}  // namespace keepsafe
