#pragma once
// The ending signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) held while a restore writes: one that comes
// is noted and the restore undoes itself at its next look, then ends with the signal as it would
// have, through the handlers that were there before.
namespace keepsafe {

class HeldSignals {
  public:
    HeldSignals();
    ~HeldSignals();  // the handlers of before back
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
    // The signal that came, 0 when none did.
    int Caught() const;
    // The handlers of before back, and the signal that came delivered through them.
    [[noreturn]] void EndWithIt();
};

}  // namespace keepsafe
