#pragma once
// The ending signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) heard while a restore writes
// (host/ending_signals.h): one that comes ends the unzipper at once, and the restore undoes itself
// at its next look, writes its summary line and exits 128 + n.
#include "host/ending_signals.h"

namespace keepsafe {

class HeldSignals {
  public:
    explicit HeldSignals(EndingSignals* signals) : signals_(signals), work_(signals) {}
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
    // The signal that came, 0 when none did.
    int Caught() const { return HeardSignal(signals_); }

  private:
    EndingSignals* signals_;
    RunAtWork work_;
};

}  // namespace keepsafe
