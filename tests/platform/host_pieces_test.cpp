#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dos/kernel/dos_failure.h"
#include "platform/host_clock.h"
#include "platform/host_disk_space.h"
#include "platform/host_keyboard.h"
#include "platform/host_speaker.h"
#include "support/test_support.h"

namespace keepsafe {
namespace {

using test::PseudoTerminal;

void WriteAll(int fd, const std::string& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string KeyText(const Key& key) {
    return key.hasCharacter ? std::string(1, key.character) : std::string("<no character>");
}

TEST(HostKeyboard, FromAPipeReadsOneByteAtATimeAndNeverAhead) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    WriteAll(pipeFds[1], "1\x1b[Ar\n");
    HostKeyboard keyboard(pipeFds[0]);
    EXPECT_EQ(KeyText(keyboard.NextKey()), "1");
    EXPECT_EQ(KeyText(keyboard.NextKey()), "\x1b");  // bytes as they come, no sequences off a terminal
    // What the keyboard has not been asked for is still there for a program started next.
    char rest[8] = {};
    ASSERT_EQ(::read(pipeFds[0], rest, sizeof rest), 4);
    EXPECT_EQ(std::string(rest, 4), "[Ar\n");

    WriteAll(pipeFds[1], "\r");
    ::close(pipeFds[1]);
    EXPECT_EQ(KeyText(keyboard.NextKey()), "\r");
    try {
        keyboard.NextKey();
        ADD_FAILURE() << "a key after the end of input";
    } catch (const DosFailure& failure) {
        EXPECT_EQ(std::string(failure.what()), "Keyboard: end of input (standard input closed)");
    }
    ::close(pipeFds[0]);
}

// Types bytes as the user would while a key is awaited (once the terminal is raw) and reads
// count keys.
std::vector<std::string> KeysTyped(PseudoTerminal& pty, HostKeyboard& keyboard, const std::string& bytes,
                                   int count) {
    std::thread typist([&pty, bytes] {
        termios modes{};
        while (::tcgetattr(pty.slave(), &modes) == 0 && (modes.c_lflag & ICANON) != 0) {
            std::this_thread::yield();
        }
        WriteAll(pty.master(), bytes);
    });
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) keys.push_back(KeyText(keyboard.NextKey()));
    typist.join();
    return keys;
}

TEST(HostKeyboard, OnATerminalReadsRawKeysAndRestoresTheModes) {
    PseudoTerminal pty;
    if (pty.slave() < 0)
        GTEST_SKIP() << "no pseudo-terminal";
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);
    HostKeyboard keyboard(pty.slave());

    // No line end needed (not canonical), Enter as CR, a cursor key and an F1 as one key each.
    EXPECT_EQ(
        KeysTyped(pty, keyboard, "t\r\x1b[A\x1bOP\x1b[15~x", 6),
        (std::vector<std::string>{"t", "\r", "<no character>", "<no character>", "<no character>", "x"}));
    EXPECT_EQ(KeysTyped(pty, keyboard, "\x1b", 1), std::vector<std::string>{"\x1b"});  // a lone Esc
    // Esc, then a key that begins no sequence.
    EXPECT_EQ(KeysTyped(pty, keyboard,
                        "\x1b"
                        "1",
                        2),
              (std::vector<std::string>{"\x1b", "1"}));

    termios after{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);  // canonical and echoing again between keys
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    // Nothing typed was echoed back to the terminal while keys were read.
    char echoed[64];
    int flags = ::fcntl(pty.master(), F_GETFL);
    ::fcntl(pty.master(), F_SETFL, flags | O_NONBLOCK);
    EXPECT_LE(::read(pty.master(), echoed, sizeof echoed), 0);
}

TEST(HostClock, GivesAPlausibleLocalTimeAndAClockThatDoesNotGoBack) {
    HostClock clock;
    LocalTime now = clock.Now();
    EXPECT_GE(now.year, 2020);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_TRUE(now.day >= 1 && now.day <= 31);
    EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
    EXPECT_TRUE(now.minute >= 0 && now.minute <= 59);
    EXPECT_TRUE(now.second >= 0 && now.second <= 59);
    EXPECT_TRUE(now.hundredths >= 0 && now.hundredths <= 99);
    const double before = clock.MonotonicSeconds();
    clock.Sleep(0.01);
    EXPECT_GE(clock.MonotonicSeconds() - before, 0.01);
    clock.Sleep(-1);  // no wait at all
}

TEST(HostDiskSpace, AnswersFunction36ForTheFileSystemOfADirectory) {
    test::TempDir dir;
    HostDiskSpace disk;
    Function36Answer answer = disk.AskFunction36(dir.path());
    EXPECT_EQ(answer.ax, 64);
    EXPECT_EQ(answer.cx, 512);
    EXPECT_EQ(disk.AskFunction36(dir / "missing/dir").ax, 0xFFFF);
}

TEST(HostSpeaker, IsSilentAwayFromAVirtualConsole) {
    HostSpeaker speaker;
    if (speaker.Audible())
        GTEST_SKIP() << "running on a virtual console";
    speaker.Tone(440, 5);  // returns at once without a console to sound on
    speaker.Tone(880, 5);
}

}  // namespace
}  // namespace keepsafe
