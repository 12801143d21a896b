#pragma once
// The host's clock: local time to the hundredth, sleeping, and a clock that never goes back.
#include "dos/kernel/host_interfaces.h"

namespace keepsafe {

class HostClock : public Clock {
  public:
    LocalTime Now() override;
    void Sleep(double seconds) override;
    double MonotonicSeconds() override;
};

}  // namespace keepsafe
