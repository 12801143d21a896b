#include "platform/host_speaker.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/monotonic_clock.h"

namespace keepsafe {

namespace {

constexpr double TicksPerSecond = 18.2;
constexpr long TimerHz = 1193180;  // the PC timer the tone divides
constexpr int LowestHz = 37;       // below this (and above 32767) DOS makes no sound

void SleepUntil(double when) {
    for (;;) {
        double left = when - MonotonicSecondsNow();
        if (left <= 0)
            return;
        timespec wait{};
        wait.tv_sec = static_cast<time_t>(left);
        wait.tv_nsec = static_cast<long>((left - static_cast<double>(wait.tv_sec)) * 1e9);
        ::nanosleep(&wait, nullptr);
    }
}

}  // namespace

HostSpeaker::HostSpeaker() {
    int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    char keyboardType = 0;
    // Only a virtual console knows its keyboard type; a pseudo-terminal refuses.
    if (::ioctl(fd, KDGKBTYPE, &keyboardType) != 0) {
        ::close(fd);
        return;
    }
    console_ = fd;
}

HostSpeaker::~HostSpeaker() {
    if (console_ < 0)
        return;
    ::ioctl(console_, KIOCSOUND, 0);
    ::close(console_);
}

void HostSpeaker::Tone(int hz, int ticks) {
    if (console_ < 0 || ticks <= 0)
        return;
    SleepUntil(soundingUntil_);  // a second tone waits for the first
    const double seconds = ticks / TicksPerSecond;
    soundingUntil_ = MonotonicSecondsNow() + seconds;
    if (hz < LowestHz || hz > 32767)
        return;  // a rest: time passes, nothing sounds
    long milliseconds = static_cast<long>(seconds * 1000.0 + 0.5);
    if (milliseconds > 0xFFFF)
        milliseconds = 0xFFFF;
    const long period = TimerHz / hz;
    // KDMKTONE: the kernel starts the tone and stops it after the milliseconds in the high half.
    const unsigned long argument =
        (static_cast<unsigned long>(milliseconds) << 16) | static_cast<unsigned long>(period & 0xFFFF);
    if (::ioctl(console_, KDMKTONE, argument) != 0) {
        ::close(console_);  // refused (no permission): silent from now on
        console_ = -1;
        soundingUntil_ = 0;
    }
}

}  // namespace keepsafe
