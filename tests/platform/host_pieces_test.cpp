/*
 * Tries the keyboard, clock, disk space and speaker classes, the first three on real descriptors,
 * time and directories. The keyboard reads from a pipe, where bytes come as they are, and from a
 * pseudo-terminal, where a second thread types once raw mode is on. The speaker runs on a fake
 * clock with a device that records its calls, so waits can be compared exactly without sound or
 * delay. Destroying the speaker is part of what is tested, since that is when it waits and
 * switches off.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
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

// Everything must go in one write; a short one fails the test. A failed assertion leaves only this
// helper, so the caller carries on.
void WriteAll(int fd, const std::string& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Keys without a character all give the same text, so these tests tell how many such keys were
// read but not which.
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
    // Six bytes went in and two were taken as keys, so four must remain. A keyboard that buffered
    // its input would leave fewer.
    ASSERT_EQ(::read(pipeFds[0], rest, sizeof rest), 4);
    EXPECT_EQ(std::string(rest, 4), "[Ar\n");

    WriteAll(pipeFds[1], "\r");
    ::close(pipeFds[1]);
    // With the write end closed, the byte still in the pipe is delivered first; only the call
    // after it meets the end of input.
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
    // Bytes sent before the keyboard leaves canonical mode could be echoed, held back until a line
    // end or have their CR turned into LF, so the thread watches the modes first. It also stops
    // waiting if they cannot be read.
    std::thread typist([&pty, bytes] {
        termios modes{};
        while (::tcgetattr(pty.slave(), &modes) == 0 && (modes.c_lflag & ICANON) != 0) {
            std::this_thread::yield();
        }
        WriteAll(pty.master(), bytes);
    });
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) keys.push_back(KeyText(keyboard.NextKey()));
    // The thread uses the caller's pseudo-terminal by reference and must be finished before this
    // returns.
    typist.join();
    return keys;
}

// The first burst is 14 bytes but six keys, as each escape sequence counts once. The Esc and the 1
// further down are separate literals because \x1b1 would be read as a single, longer hex escape.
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
    // No byte follows, so the keyboard has to give back the Esc itself and not wait endlessly for
    // the rest of a sequence.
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
    // Non-blocking, because a read from a master with nothing to give would otherwise hang. It
    // then returns -1, which the check below accepts.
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
    // Only a lower bound: a busy system may wake the sleeper late.
    EXPECT_GE(clock.MonotonicSeconds() - before, 0.01);
    clock.Sleep(-1);  // no wait at all
}

// In DOS function 36h AX is the sectors per cluster and CX the bytes per sector, so the expected
// cluster is 64 * 512 = 32768 bytes whatever the file system. AX = 0xFFFF is the DOS answer for an
// invalid drive, here given for a missing directory.
TEST(HostDiskSpace, AnswersFunction36ForTheFileSystemOfADirectory) {
    test::TempDir dir;
    HostDiskSpace disk;
    Function36Answer answer = disk.AskFunction36(dir.path());
    EXPECT_EQ(answer.ax, 64);
    EXPECT_EQ(answer.cx, 512);
    EXPECT_EQ(disk.AskFunction36(dir / "missing/dir").ax, 0xFFFF);
}

// A tone device that writes down what it was asked and when (on the fake clock).
struct ToneRecord {
    // Kept apart from the device because the device is handed to the speaker, and the events are
    // read after the speaker is gone.
    std::vector<std::string> events;
};

class RecordingToneDevice : public ToneDevice {
  public:
    RecordingToneDevice(test::FakeClock& clock, ToneRecord& record, bool refuses)
        : clock_(clock), record_(record), refuses_(refuses) {}
    bool Start(long period, long milliseconds) override {
        // Written down before the answer, so a refused start shows in the record too.
        record_.events.push_back("start " + std::to_string(period) + " " + std::to_string(milliseconds) +
                                 " at " + At());
        return !refuses_;
    }
    void Off() override { record_.events.push_back("off at " + At()); }

  private:
    // The fake clock starts at 1000 seconds, which is taken off. Five ticks are 5 / 18.2 = 0.2747
    // s, hence 274; the tiny addition keeps an exact 275 from falling to 274 through binary
    // rounding.
    std::string At() const {
        // Milliseconds since the test began, rounded down: 274 for the end of a 5-tick tone.
        return std::to_string(static_cast<long>((clock_.monotonic - 1000.0) * 1000.0 + 1e-6));
    }
    test::FakeClock& clock_;
    ToneRecord& record_;
    bool refuses_;
};

TEST(HostSpeaker, TheEndWaitsForASoundingToneAtMost275MillisecondsThenSwitchesOff) {
    enum class Device { Recording, Refusing, None };
    struct Case {
        const char* what;
        Device device;
        void (*play)(HostSpeaker& speaker, test::FakeClock& clock);
        double slept;  // at the end, in seconds
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"the box's last tone (5 ticks) plays out",
         Device::Recording,
         [](HostSpeaker& speaker, test::FakeClock&) { speaker.Tone(258, 5); },
         5 / 18.2,
         {"start 4624 275 at 0", "off at 274"}},
        {"a tone already over: off at once",
         Device::Recording,
         [](HostSpeaker& speaker, test::FakeClock& clock) {
             speaker.Tone(258, 5);
             clock.Advance(1.0);
         },
         0.0,
         {"start 4624 275 at 0", "off at 1000"}},
        {"a rest after the tone is over: no wait for the rest",
         Device::Recording,
         [](HostSpeaker& speaker, test::FakeClock& clock) {
             speaker.Tone(258, 5);
             clock.Advance(1.0);
             // Frequency 0 is the rest; it adds no start to the record.
             speaker.Tone(0, 5);
         },
         0.0,
         {"start 4624 275 at 0", "off at 1000"}},
        {"a long tone (40 ticks): the end waits 275 ms at most",
         Device::Recording,
         [](HostSpeaker& speaker, test::FakeClock&) { speaker.Tone(440, 40); },
         HostSpeaker::MaxEndWait,
         {"start 2711 2198 at 0", "off at 275"}},
        {"a device that refuses: silent from then on, no wait",
         Device::Refusing,
         [](HostSpeaker& speaker, test::FakeClock&) {
             // One refusal is enough: the second tone does not reach the device, and no off is
             // recorded either.
             speaker.Tone(258, 5);
             speaker.Tone(198, 5);
         },
         0.0,
         {"start 4624 275 at 0"}},
        {"no device: nothing, no wait",
         Device::None,
         [](HostSpeaker& speaker, test::FakeClock&) { speaker.Tone(258, 5); },
         0.0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new clock for each case, so that its times count from 0.
        test::FakeClock clock;
        ToneRecord record;
        double sleptBefore = 0;
        {
            std::unique_ptr<ToneDevice> device;
            if (c.device != Device::None)
                device = std::make_unique<RecordingToneDevice>(clock, record, c.device == Device::Refusing);
            HostSpeaker speaker(clock, std::move(device));
            c.play(speaker, clock);
            // Taken while the speaker still lives; the closing brace destroys it, so the
            // difference below is the wait at the end alone.
            sleptBefore = clock.slept;
        }
        EXPECT_NEAR(clock.slept - sleptBefore, c.slept, 1e-9);
        EXPECT_EQ(record.events, c.events);
    }
}

// Without a tone device the tones are silent and take no time: a box does not wait for them.
TEST(HostSpeaker, IsSilentAwayFromAVirtualConsole) {
    test::FakeClock clock;
    {
        HostSpeaker silent(clock, nullptr);
        EXPECT_FALSE(silent.Audible());
        silent.Tone(198, 5);
        silent.Tone(258, 5);
    }
    // Checked after the block, so a wait on destruction would show as well as one during the
    // tones.
    EXPECT_EQ(clock.slept, 0.0);
    HostSpeaker speaker(clock);
    // Given no device argument, the speaker may find a real console and sound on it; the silent
    // case above has by then been checked on every machine.
    if (speaker.Audible())
        GTEST_SKIP() << "running on a virtual console";
    EXPECT_EQ(OpenConsoleToneDevice(), nullptr);
    speaker.Tone(198, 5);
    speaker.Tone(258, 5);
    EXPECT_EQ(clock.slept, 0.0);
}

}  // namespace
}  // namespace keepsafe
