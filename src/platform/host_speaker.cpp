#include "platform/host_speaker.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace keepsafe {

namespace {

constexpr double TicksPerSecond = 18.2;
constexpr long TimerHz = 1193180;  // the PC timer the tone divides
constexpr int LowestHz = 37;       // below this (and above 32767) DOS makes no sound

class ConsoleToneDevice : public ToneDevice {
  public:
    explicit ConsoleToneDevice(int fd) : fd_(fd) {}
    ~ConsoleToneDevice() override { ::close(fd_); }
    ConsoleToneDevice(const ConsoleToneDevice&) = delete;
    ConsoleToneDevice& operator=(const ConsoleToneDevice&) = delete;

    bool Start(long period, long milliseconds) override {
        // KDMKTONE: the kernel starts the tone and stops it after the milliseconds in the high half.
        const unsigned long argument =
            (static_cast<unsigned long>(milliseconds) << 16) | static_cast<unsigned long>(period & 0xFFFF);
        return ::ioctl(fd_, KDMKTONE, argument) == 0;
    }
    void Off() override { ::ioctl(fd_, KIOCSOUND, 0); }

  private:
    int fd_;
};

}  // namespace

std::unique_ptr<ToneDevice> OpenConsoleToneDevice() {
    int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    char keyboardType = 0;
    // Only a virtual console knows its keyboard type; a pseudo-terminal refuses.
    if (::ioctl(fd, KDGKBTYPE, &keyboardType) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<ConsoleToneDevice>(fd);
}

HostSpeaker::HostSpeaker(Clock& clock) : HostSpeaker(clock, OpenConsoleToneDevice()) {}

HostSpeaker::HostSpeaker(Clock& clock, std::unique_ptr<ToneDevice> device)
    : clock_(clock), device_(std::move(device)) {}

HostSpeaker::~HostSpeaker() {
    if (!device_)
        return;
    // The program ends right after its last box: the box's tone is heard out, not cut off.
    SleepUntil(std::min(toneUntil_, clock_.MonotonicSeconds() + MaxEndWait));
    device_->Off();
}

void HostSpeaker::SleepUntil(double when) {
    for (;;) {
        const double left = when - clock_.MonotonicSeconds();
        if (left <= 0)
            return;
        clock_.Sleep(left);
    }
}

void HostSpeaker::Tone(int hz, int ticks) {
    if (!device_ || ticks <= 0)
        return;
    SleepUntil(soundingUntil_);  // a second tone waits for the first
    const double seconds = ticks / TicksPerSecond;
    soundingUntil_ = clock_.MonotonicSeconds() + seconds;
    if (hz < LowestHz || hz > 32767)
        return;  // a rest: time passes, nothing sounds
    long milliseconds = static_cast<long>(seconds * 1000.0 + 0.5);
    if (milliseconds > 0xFFFF)
        milliseconds = 0xFFFF;
    if (!device_->Start(TimerHz / hz, milliseconds)) {
        device_.reset();  // refused (no permission): silent from now on
        soundingUntil_ = 0;
        toneUntil_ = 0;
        return;
    }
    toneUntil_ = soundingUntil_;
}

}  // namespace keepsafe
