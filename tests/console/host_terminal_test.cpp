// The terminal put back when the program is ended by a signal.
#include "console/host_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace keepsafe {
namespace {

// Checks, on a pseudo-terminal pair, that a program ended by a signal leaves its terminal usable.
// For each signal a forked child installs the restore on the slave, switches the slave to raw mode
// and raises the signal against itself. The parent waits for the child, then reads the modes from
// the slave and the bytes sent from the master. The parent keeps both ends open all the while, so
// the modes and the output can still be read after the child is gone.
struct Pty {
    int master = -1, slave = -1;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Pty() {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    // Reads until 200 ms pass with nothing to read. It can't wait for an end of file, because the
    // parent still holds the slave open.
    std::string ReadAvailable() const {
        std::string text;
        char buffer[256];
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, 200) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
};

TEST(TerminalRestore, ASignalRestoresModesResetsTheTerminalAndEndsByTheSignal) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        Pty pty;
        ASSERT_GE(pty.slave, 0);
        termios cooked{};
        ASSERT_EQ(::tcgetattr(pty.slave, &cooked), 0);
        ASSERT_TRUE(cooked.c_lflag & ICANON);

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(signalNumber, SIG_DFL);
            InstallTerminalRestore(pty.slave);
            termios raw = cooked;
            ::cfmakeraw(&raw);
            ::tcsetattr(pty.slave, TCSANOW, &raw);
            ::raise(signalNumber);
            std::_Exit(3);  // not reached: the signal ends the child
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A restore that ended the child by a normal exit fails here, as would the fallback exit
        // with 3.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signalNumber);

        termios after{};
        ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
        EXPECT_TRUE(after.c_lflag & ICANON);
        EXPECT_TRUE(after.c_lflag & ECHO);
        const std::string sent = pty.ReadAvailable();
        EXPECT_NE(sent.find("\x1b[0m\x1b[?25h\x1b[?7h"), std::string::npos) << sent;
    }
}

}  // namespace
}  // namespace keepsafe
