// The terminal put back when the program is ended or stopped by a signal, and taken again when it is
// continued.
#include "platform/host_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "console/renderer.h"
#include "console/transcript.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::PseudoTerminal;

TEST(TerminalRestore, ASignalRestoresModesResetsTheTerminalAndEndsByTheSignal) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signalNumber);
        PseudoTerminal pty;
        ASSERT_GE(pty.slave(), 0);
        termios cooked{};
        ASSERT_EQ(::tcgetattr(pty.slave(), &cooked), 0);
        ASSERT_TRUE(cooked.c_lflag & ICANON);

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(signalNumber, SIG_DFL);
            InstallTerminalGuard(pty.slave());
            termios raw = cooked;
            ::cfmakeraw(&raw);
            ::tcsetattr(pty.slave(), TCSANOW, &raw);
            ::raise(signalNumber);
            std::_Exit(3);  // not reached: the signal ends the child
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signalNumber);

        termios after{};
        ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
        EXPECT_TRUE(after.c_lflag & ICANON);
        EXPECT_TRUE(after.c_lflag & ECHO);
        const std::string sent = pty.ReadAvailable();
        EXPECT_NE(sent.find("\x1b[0m\x1b[?25h\x1b[?7h"), std::string::npos) << sent;
    }
}

TEST(TerminalRestore, AStopRestoresTheModesAndAContinueMakesAKeyReadRawAgain) {
    PseudoTerminal pty;
    ASSERT_GE(pty.slave(), 0);
    termios cooked{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &cooked), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A group of its own, whose parent (this test) is in another group of the session: the
        // system drops a stop sent to an orphaned group, as this test's may be under ctest.
        ::setpgid(0, 0);
        ::signal(SIGTSTP, SIG_DFL);
        InstallTerminalGuard(pty.slave());
        int repaints = 0;
        SetResumeCallback([&repaints] { ++repaints; });
        termios raw = cooked;
        ::cfmakeraw(&raw);
        ::tcsetattr(pty.slave(), TCSANOW, &raw);
        KeyReadBegins(pty.slave(), raw);
        ::raise(SIGTSTP);  // stops here until the parent continues it
        RunPendingResume();
        RunPendingResume();  // once per continue
        const bool once = repaints == 1;
        // A shell that sets its own modes after the settle: the watch puts the raw ones back and
        // paints the page again, once.
        ::tcsetattr(pty.slave(), TCSANOW, &cooked);
        const bool watching = WatchingAfterResume();
        CheckAfterResume();
        termios after{};
        ::tcgetattr(pty.slave(), &after);
        const bool rawAgain = (after.c_lflag & ICANON) == 0;
        CheckAfterResume();
        KeyReadEnds();
        const bool quiet = !WatchingAfterResume();  // no watch without a key read
        std::_Exit(
            once && watching && rawAgain && repaints == 2 && quiet && ResumeCount() == 1 ? 0 : 10 + repaints);
    }
    ::setpgid(child, child);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    termios stopped{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &stopped), 0);
    EXPECT_TRUE(stopped.c_lflag & ICANON);
    EXPECT_TRUE(stopped.c_lflag & ECHO);
    EXPECT_NE(pty.ReadAvailable().find("\x1b[0m\x1b[?25h\x1b[?7h"), std::string::npos);

    ASSERT_EQ(::kill(child, SIGCONT), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    termios resumed{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &resumed), 0);
    EXPECT_FALSE(resumed.c_lflag & ICANON);  // the key read's raw modes, set again on continue
    EXPECT_FALSE(resumed.c_lflag & ECHO);
}

TEST(HostTerminal, AFileGetsTheTranscriptATerminalTheRenderer) {
    test::TempDir dir;
    const int file = ::open((dir / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::unique_ptr<Terminal> forFile = MakeHostTerminal(file);
    EXPECT_NE(dynamic_cast<TranscriptTerminal*>(forFile.get()), nullptr);
    ::close(file);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    std::unique_ptr<Terminal> forTerminal = MakeHostTerminal(slave);
    EXPECT_NE(dynamic_cast<TerminalRenderer*>(forTerminal.get()), nullptr);
    ::close(slave);
    ::close(master);
}

}  // namespace
}  // namespace keepsafe
