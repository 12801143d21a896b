#include "restore/restore_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace keepsafe {

namespace {

constexpr int Held[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int HeldCount = sizeof Held / sizeof Held[0];

// Set by the handler, the one thing it does: a signal handler has no context to reach.
volatile sig_atomic_t caught = 0;
struct sigaction before[HeldCount];
bool holding = false;

void Note(int signalNumber) {
    if (caught == 0)
        caught = signalNumber;
}

void LetGo() {
    if (!holding)
        return;
    for (int i = 0; i < HeldCount; ++i) ::sigaction(Held[i], &before[i], nullptr);
    holding = false;
}

}  // namespace

HeldSignals::HeldSignals() {
    caught = 0;
    struct sigaction action {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < HeldCount; ++i) {
        ::sigaction(Held[i], nullptr, &before[i]);
        // A signal the caller's parent set to be ignored stays ignored (nohup, background jobs).
        if (before[i].sa_handler != SIG_IGN)
            ::sigaction(Held[i], &action, nullptr);
    }
    holding = true;
}

HeldSignals::~HeldSignals() {
    LetGo();
}

int HeldSignals::Caught() const {
    return caught;
}

void HeldSignals::EndWithIt() {
    const int signalNumber = caught;
    LetGo();
    ::raise(signalNumber);
    // A handler of before that returned: the signal's own ending.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
    std::_Exit(128 + signalNumber);
}

}  // namespace keepsafe
