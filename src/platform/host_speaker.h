#pragma once
// The PC speaker: real tones on a Linux virtual console (the console's tone ioctl, timed by
// the kernel), silence elsewhere with no time spent.
#include <memory>

#include "dos/kernel/host_interfaces.h"

namespace keepsafe {

// What sounds a tone: the virtual console in the program, a recording in tests.
class ToneDevice {
  public:
    virtual ~ToneDevice() = default;
    // Starts a tone of the timer period for milliseconds and returns at once; false when the
    // device refuses (no permission), which makes the speaker silent from then on.
    virtual bool Start(long period, long milliseconds) = 0;
    // Switches the speaker off now.
    virtual void Off() = 0;
};

// The virtual console on the controlling terminal, or nothing when there is none.
std::unique_ptr<ToneDevice> OpenConsoleToneDevice();

class HostSpeaker : public Speaker {
  public:
    explicit HostSpeaker(Clock& clock);                             // on the virtual console, if there is one
    HostSpeaker(Clock& clock, std::unique_ptr<ToneDevice> device);  // silent without a device
    // A tone still sounding plays out first (at most the longest a tone lasts, 275 ms), then
    // the speaker is switched off; a silent speaker ends at once.
    ~HostSpeaker() override;
    HostSpeaker(const HostSpeaker&) = delete;
    HostSpeaker& operator=(const HostSpeaker&) = delete;

    // Starts the tone and returns; only a tone that finds another still sounding waits for it.
    void Tone(int hz, int ticks) override;
    bool Audible() const { return device_ != nullptr; }

    // The longest the end waits for a tone: 5 ticks, the longest tone the program plays.
    static constexpr double MaxEndWait = 0.275;

  private:
    void SleepUntil(double when);

    Clock& clock_;
    std::unique_ptr<ToneDevice> device_;  // null when silent
    double soundingUntil_ = 0;            // monotonic seconds at which the last tone or rest ends
    double toneUntil_ = 0;                // the same for the last tone that sounds
};

}  // namespace keepsafe
