#pragma once
// The PC speaker: real tones on a Linux virtual console (the console's tone ioctl, timed by
// the kernel), silence elsewhere with no time spent.
#include "dos/kernel/host_interfaces.h"

namespace keepsafe {

class HostSpeaker : public Speaker {
  public:
    HostSpeaker();  // finds the virtual console on the controlling terminal, if there is one
    ~HostSpeaker() override;
    HostSpeaker(const HostSpeaker&) = delete;
    HostSpeaker& operator=(const HostSpeaker&) = delete;

    // Starts the tone and returns; only a tone that finds another still sounding waits for it.
    void Tone(int hz, int ticks) override;
    bool Audible() const { return console_ >= 0; }

  private:
    int console_ = -1;          // the virtual console, or -1 when silent
    double soundingUntil_ = 0;  // monotonic seconds at which the last tone ends
};

}  // namespace keepsafe
