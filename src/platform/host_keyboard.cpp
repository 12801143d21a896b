#include "platform/host_keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "dos/kernel/dos_failure.h"
#include "dos/kernel/host_errors.h"
#include "platform/host_terminal.h"

namespace keepsafe {

namespace {

constexpr int Escape = 27;
// How long a byte behind Esc may take to count as part of an escape sequence.
constexpr int SequenceGapMilliseconds = 50;

// Raw, unechoed input for as long as it lives; the terminal's own modes come back after it (the
// shell's modes as of the last continue, when the program was stopped meanwhile).
class RawInput {
  public:
    explicit RawInput(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0)
            return;
        termios raw = saved_;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
        raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));  // Enter arrives as CR
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        active_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
        if (active_)
            KeyReadBegins(fd_, raw);
    }
    ~RawInput() {
        if (!active_)
            return;
        KeyReadEnds();
        const termios modes = ModesToRestore(fd_, saved_);
        ::tcsetattr(fd_, TCSANOW, &modes);
    }
    RawInput(const RawInput&) = delete;
    RawInput& operator=(const RawInput&) = delete;

  private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

Key CharacterKey(int byte) {
    return Key{true, static_cast<char>(static_cast<unsigned char>(byte))};
}

}  // namespace

int HostKeyboard::ReadByte() {
    unsigned char byte = 0;
    for (;;) {
        // The wait is in poll(), which every signal handler ends: after a stop and continue the
        // page comes back while the key is awaited.
        RunPendingResume();  // a continue before the wait began
        pollfd wait{fd_, POLLIN, 0};
        const int ready = ::poll(&wait, 1, WatchingAfterResume() ? WatchMilliseconds : -1);
        if (ready == 0) {
            CheckAfterResume();
            continue;
        }
        if (ready < 0) {
            if (errno != EINTR) {
                int error = errno;
                throw DosFailure(FailureText("Keyboard", "read failed", ReasonOf(error)));
            }
            RunPendingResume();
            continue;
        }
        ssize_t got = ::read(fd_, &byte, 1);
        if (got == 1)
            return byte;
        if (got == 0)
            throw DosFailure(FailureText("Keyboard", "end of input", "standard input closed"));
        if (errno != EINTR) {
            int error = errno;
            throw DosFailure(FailureText("Keyboard", "read failed", ReasonOf(error)));
        }
        RunPendingResume();
    }
}

std::optional<int> HostKeyboard::ByteWithin(int milliseconds) {
    pollfd wait{fd_, POLLIN, 0};
    int ready;
    for (;;) {
        ready = ::poll(&wait, 1, milliseconds);
        if (ready >= 0 || errno != EINTR)
            break;
        RunPendingResume();
    }
    if (ready <= 0 || (wait.revents & POLLIN) == 0)
        return std::nullopt;
    return ReadByte();
}

Key HostKeyboard::KeyFromTerminal() {
    RawInput raw(fd_);
    int byte = ReadByte();
    if (byte != Escape)
        return CharacterKey(byte);
    std::optional<int> next = ByteWithin(SequenceGapMilliseconds);
    if (!next)
        return CharacterKey(Escape);
    if (*next == '[') {
        // CSI: parameters and intermediates up to a final byte from '@' to '~'.
        for (;;) {
            std::optional<int> part = ByteWithin(SequenceGapMilliseconds);
            if (!part || (*part >= 0x40 && *part <= 0x7E))
                break;
        }
        return Key{false, 0};
    }
    if (*next == 'O') {
        ByteWithin(SequenceGapMilliseconds);  // SS3: one byte names the key (F1-F4, keypad)
        return Key{false, 0};
    }
    // Esc and another key pressed quickly: the Esc now, the other key next time.
    pending_ = *next;
    return CharacterKey(Escape);
}

Key HostKeyboard::NextKey() {
    if (pending_) {
        int byte = *pending_;
        pending_.reset();
        return CharacterKey(byte);
    }
    if (::isatty(fd_))
        return KeyFromTerminal();
    // Not a terminal: one byte per read, never ahead of what is asked.
    return CharacterKey(ReadByte());
}

}  // namespace keepsafe
